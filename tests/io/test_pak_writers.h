#pragma once
// Small writers of the pack formats the file manager reads (ARC archives,
// ZIP paks, multi-part containers), so the tests and the fuzzing harnesses
// make every fixture and seed themselves.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// ---- ARC -------------------------------------------------------------
struct tArcItem
{
    std::string name;
    std::string data;
    bool compressed;
};

// The unpacked directory of items whose data starts at the given sectors.
std::string ArcDirectory(const std::vector<tArcItem>& items, const std::vector<uint32_t>& sectors);

struct tArcImage
{
    std::string bytes;        // the whole file
    size_t headerAt = 0;      // offset of the 24-byte header
    size_t directoryAt = 0;   // offset of the packed directory
    std::string directory;    // the directory before packing
    std::vector<uint32_t> sectors;
};

// Lays the items out on sectors, then the directory (zlib), then the
// header at the last sector that can hold it. fileSize > 0 pads the file to
// exactly that size. directory, when given, replaces the packed records
// (count says how many the header claims; -1: the number of items).
tArcImage BuildArc(const std::vector<tArcItem>& items, size_t fileSize = 0, const std::string* directory = nullptr,
                   int count = -1);
// base's entries with another directory claiming count records.
std::string RepackArc(const tArcImage& base, const std::string& directory, int count);

// ---- ZIP -------------------------------------------------------------
struct tZipItem
{
    std::string name;
    std::string data;
    int method = 8;            // 0 stored, 8 deflated; others are stored raw under that number
    bool descriptor = false;   // sizes in a data descriptor, zeros in the local header
};

// Local headers and data, then the central directory and its end record.
std::string BuildZip(const std::vector<tZipItem>& items, const std::string& comment = "");

// ---- MULT ------------------------------------------------------------
// A multi-part container of (name, data) parts.
std::string BuildMulti(const std::vector<std::pair<std::string, std::string>>& parts);

// ---- helpers ---------------------------------------------------------
// zlib-format and raw-deflate compression of data.
std::string ZlibPack(const std::string& data);
std::string RawDeflate(const std::string& data);
// Compressible text of n bytes, different for every seed.
std::string TextBytes(size_t n, unsigned seed);
// Little-endian field writers.
void PutLE16(std::string& s, size_t at, uint32_t v);
void PutLE32(std::string& s, size_t at, uint32_t v);
void AppendLE16(std::string& s, uint32_t v);
void AppendLE32(std::string& s, uint32_t v);
uint32_t GetLE32(const std::string& s, size_t at);
