#pragma once
// The audio compression manager as the engine's sound streaming calls it:
// one codec driver, Microsoft ADPCM (type 'audc', manufacturer 1, product
// 33), converting MS-ADPCM to 16-bit PCM of the same channels and rate.
//
// MS-ADPCM blocks carry their own predictor state, so each conversion is
// stateless: acmStreamConvert takes the whole blocks of the source buffer
// and decodes them (through libsndfile) into the destination; a partial
// trailing block stays unused. Formats and blocks come from files and are
// checked: acmStreamOpen refuses formats that do not describe MS-ADPCM
// consistently, conversion never reads or writes outside the header's
// buffers, and a block whose predictor index is not below the format's
// coefficient count becomes silence (reported once per stream). A stream
// is used by one thread at a time; different streams convert in parallel.
#include <cstddef>
#include <cstdint>

#include "platform/message_sink.h"
#include "platform/wave_format.h"
#include "platform/win_types.h"

typedef UINT MMRESULT;
typedef uintptr_t DWORD_PTR;
typedef struct HACMDRIVERID__* HACMDRIVERID;
typedef struct HACMDRIVER__* HACMDRIVER;
typedef struct HACMSTREAM__* HACMSTREAM;
typedef struct HICON__* HICON;

enum : MMRESULT
{
    MMSYSERR_NOERROR = 0,
    MMSYSERR_ERROR = 1,
    MMSYSERR_INVALHANDLE = 5,
    MMSYSERR_NOMEM = 7,
    MMSYSERR_INVALFLAG = 10,
    MMSYSERR_INVALPARAM = 11,
    ACMERR_NOTPOSSIBLE = 512,
    ACMERR_BUSY = 513,
    ACMERR_UNPREPARED = 514,
};

constexpr DWORD MakeFourCC(char a, char b, char c, char d)
{
    return DWORD(uint8_t(a)) | DWORD(uint8_t(b)) << 8 | DWORD(uint8_t(c)) << 16 | DWORD(uint8_t(d)) << 24;
}

enum : DWORD
{
    ACM_DRIVERENUMF_NOLOCAL = 0x40000000,
    ACM_DRIVERENUMF_DISABLED = 0x80000000,
    ACMDRIVERDETAILS_SUPPORTF_CODEC = 0x00000001,
    ACMDRIVERDETAILS_FCCTYPE_AUDIOCODEC = MakeFourCC('a', 'u', 'd', 'c'),
    ACM_STREAMOPENF_QUERY = 0x1,
    ACM_STREAMOPENF_NONREALTIME = 0x4,
    ACM_STREAMSIZEF_SOURCE = 0x0,
    ACM_STREAMSIZEF_DESTINATION = 0x1,
    ACM_STREAMCONVERTF_BLOCKALIGN = 0x4,
    ACM_STREAMCONVERTF_START = 0x10,
    ACM_STREAMCONVERTF_END = 0x20,
    ACMSTREAMHEADER_STATUSF_DONE = 0x00010000,
    ACMSTREAMHEADER_STATUSF_PREPARED = 0x00020000,
};

struct ACMDRIVERDETAILS
{
    DWORD cbStruct;   // set by the caller: the bytes it has room for
    DWORD fccType;
    DWORD fccComp;
    WORD wMid;        // manufacturer
    WORD wPid;        // product
    DWORD vdwACM;
    DWORD vdwDriver;
    DWORD fdwSupport;
    DWORD cFormatTags;
    DWORD cFilterTags;
    HICON hicon;
    char szShortName[32];
    char szLongName[128];
    char szCopyright[80];
    char szLicensing[128];
    char szFeatures[512];
};

// One conversion: the caller's source and destination buffers and what a
// conversion used of them. It holds pointers, so its size depends on the
// platform.
struct ACMSTREAMHEADER
{
    DWORD cbStruct;
    DWORD fdwStatus;
    DWORD_PTR dwUser;
    BYTE* pbSrc;
    DWORD cbSrcLength;
    DWORD cbSrcLengthUsed;
    DWORD_PTR dwSrcUser;
    BYTE* pbDst;
    DWORD cbDstLength;
    DWORD cbDstLengthUsed;
    DWORD_PTR dwDstUser;
    DWORD dwReservedDriver[10];
};

// Called once per driver until it answers FALSE; support is the driver's
// ACMDRIVERDETAILS_SUPPORTF_ flags.
typedef BOOL (*ACMDRIVERENUMCB)(HACMDRIVERID driver, DWORD_PTR instance, DWORD support);
MMRESULT acmDriverEnum(ACMDRIVERENUMCB callback, DWORD_PTR instance, DWORD flags);
// Fills as much of *details as details->cbStruct says (at least the four
// bytes of cbStruct); MMSYSERR_INVALPARAM below that.
MMRESULT acmDriverDetails(HACMDRIVERID driver, ACMDRIVERDETAILS* details, DWORD flags);
MMRESULT acmDriverOpen(HACMDRIVER* opened, HACMDRIVERID driver, DWORD flags);
MMRESULT acmDriverClose(HACMDRIVER driver, DWORD flags);

// Opens a conversion from an MS-ADPCM source format to 16-bit PCM of the
// same channels and rate on the open driver (or any driver for null).
// ACMERR_NOTPOSSIBLE for any other pair, and for a source with block align
// 0, a block align too small for its headers, a samples-per-block count
// that does not match the block align, 4-bit samples missing, more than two
// channels, no coefficients, a coefficient table that runs past cbSize, or
// coefficients other than the seven standard pairs (the decoder knows those
// only; more than seven pairs are accepted, their indices decode as silence).
// The source block must hold sizeof(WAVEFORMATEX) + cbSize bytes: cbSize
// bounds every read past the record (the engine's wave reader refuses a
// "fmt " chunk whose cbSize or coefficient table claims more than it holds).
// With ACM_STREAMOPENF_QUERY only the check is made (stream may be null).
// A filter, a callback and flags other than QUERY and NONREALTIME are refused.
MMRESULT acmStreamOpen(HACMSTREAM* stream, HACMDRIVER driver, const WAVEFORMATEX* source,
                       const WAVEFORMATEX* destination, void* filter, DWORD_PTR callback, DWORD_PTR instance,
                       DWORD flags);
// ACM_STREAMSIZEF_SOURCE: the PCM bytes of the whole blocks in input source
// bytes; ACM_STREAMSIZEF_DESTINATION: the source bytes of the whole blocks
// that fill at most input PCM bytes. 0 blocks gives ACMERR_NOTPOSSIBLE.
MMRESULT acmStreamSize(HACMSTREAM stream, DWORD input, DWORD* output, DWORD flags);
// Checks the header (cbStruct, both buffers given) and marks it prepared.
MMRESULT acmStreamPrepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD flags);
MMRESULT acmStreamUnprepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD flags);
// Decodes the whole blocks of the first cbSrcLength bytes of pbSrc that fit
// in cbDstLength bytes of pbDst; cbSrcLengthUsed and cbDstLengthUsed say
// how much. ACMERR_UNPREPARED for an unprepared header. Blocks libsndfile
// cannot decode become silence (reported once per stream).
MMRESULT acmStreamConvert(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD flags);
MMRESULT acmStreamClose(HACMSTREAM stream, DWORD flags);

// Where the compression manager's messages go (default: debugger output).
void AcmSetMessageCallback(tMessageCallback callback);
// Test hook: stream handles open now.
int AcmOpenStreamCount();
