// The model file container: header check, chunk framing, strings, bounded
// reading, the loader loop's messages and the writers.
#include <sys/stat.h>

#include "byte_builder.h"
#include "core/memory.h"
#include "io/file.h"
#include "io/file_manager.h"
#include "model_test_support.h"

namespace {

class ModelFile : public cModelTest
{
};

// A loader loop reader that takes chunk 0x1111 by reading `want` bytes of
// it, and chunk 0x2222 by reading a nested chunk's u32.
class cProbeReader : public cModelChunkReader
{
public:
    // The return value tells the loader loop whether the chunk was taken: 1 for the two known ids,
    // 0 for others, which the loop then logs as invalid and skips. The payload need not be read to
    // its end, since the loop moves on to the next chunk itself.
    int ReadChunk(cModelFileLoad* file, unsigned short id) override
    {
        if (id == 0x1111)
        {
            // The buffer is filled with zeros first, so a refused read records `want` zero bytes
            // and not stray memory. With want 0 the address is that of the string's terminator,
            // which is valid for a read of no bytes.
            std::string got(want, '\0');
            file->ReadMem(&got[0], unsigned(want));
            reads.push_back(got);
            return 1;
        }
        if (id == 0x2222)
        {
            // The reader closes only the chunk it opened here. The outer 0x2222 chunk belongs to
            // the loop, so a further EndChunk would upset the nesting.
            const unsigned short inner = file->BeginChunk();
            uint32_t value = 0;
            file->ReadU32(value);
            file->EndChunk();
            // Both numbers go in as decimal text, so inner id 0x3333 with value 0xA1B2C3D4 becomes
            // "13107:2712847316".
            reads.push_back(std::to_string(inner) + ":" + std::to_string(value));
            return 1;
        }
        return 0;
    }
    // Set before the loop runs. The default of 2 takes exactly the u16 payload that several tests
    // put into chunk 0x1111.
    size_t want = 2;
    // One entry for each accepted chunk, in file order, so a test can check count, order and
    // content together.
    std::vector<std::string> reads;
};

// Gives six bytes, the signature in 4 and the version in 2, low byte first. The positions 4 and 6
// expected below, and the first chunk's offset of 6, follow from this layout.
std::string Header(uint32_t signature = MODEL_SIGNATURE_QZMF, uint32_t version = MODEL_FILE_VERSION)
{
    return cByteBuilder().Le32(signature).Le16(version).Bytes();
}

}   // namespace

TEST_F(ModelFile, SignaturesAreTheLettersInFileOrder)
{
    // The length 6 is passed explicitly because the version's low byte is zero. Built from the
    // literal alone, the string would end after the four letters.
    EXPECT_EQ(Header(), std::string("QZMF\x00\x03", 6));
    EXPECT_EQ(cByteBuilder().Le32(MODEL_SIGNATURE_QZSF).Bytes(), "QZSF");
    EXPECT_EQ(cByteBuilder().Le32(MODEL_SIGNATURE_QZAF).Bytes(), "QZAF");
    EXPECT_EQ(cByteBuilder().Le32(MODEL_SIGNATURE_QZMA).Bytes(), "QZMA");
}

TEST_F(ModelFile, CheckHeaderReportsWhatItReadAndStops)
{
    struct
    {
        // Each message shows the signature as a little-endian number, so the letters appear
        // reversed: "QZMF" is 51 5a 4d 46 in the file and prints as 464d5a51. The two-byte file
        // "QZ" cannot supply four bytes, so the read is refused, the signature is reported as 0
        // and the position stays 0.
        std::string bytes;
        const char* message;   // null: accepted
        unsigned posAfter;
    } cases[] = {
        {Header(MODEL_SIGNATURE_QZSF), nullptr, 6},
        {Header(MODEL_SIGNATURE_QZMF), "Invalid skin file signature 464d5a51 (expected 46535a51) in file a.skin\n", 4},
        {Header(MODEL_SIGNATURE_QZSF, 0x0200), "Invalid skin file version 200 (expected 300) in file a.skin\n", 6},
        {"QZ", "Invalid skin file signature 0 (expected 46535a51) in file a.skin\n", 0},
    };
    for (auto& c : cases)
    {
        // A new reader for each case starts at position 0 with no mark left from the case before.
        cModelFileLoadMem file(c.bytes);
        if (!c.message)
        {
            EXPECT_EQ(file.CheckHeader(MODEL_SIGNATURE_QZSF, MODEL_FILE_VERSION, "a.skin", "skin"), 1);
        }
        else
        {
            EXPECT_THROW(file.CheckHeader(MODEL_SIGNATURE_QZSF, MODEL_FILE_VERSION, "a.skin", "skin"),
                         cBackTraceException);
            EXPECT_NE(LogText().find(c.message), std::string::npos) << c.message;
        }
        EXPECT_EQ(file.GetPos(), c.posAfter) << "a wrong signature stops before the version";
    }
}

TEST_F(ModelFile, ChunksAreFramedAndSkippedOrMovedBack)
{
    cModelFileSaveMem out;
    // The same content is written twice, here through the writer and below through the byte
    // builder, so the framing is compared with bytes the writer had no part in.
    out.WriteHeader(MODEL_SIGNATURE_QZMF, MODEL_FILE_VERSION);
    out.BeginChunk(0x6666);   // empty payload: 6 bytes, size 0
    out.EndChunk();
    out.BeginChunk(0x1111);
    out.WriteU16(0x0A0B);
    out.EndChunk();
    // The outer size comes to 10: 6 bytes of inner header plus the 4 of the u32. The inner size is
    // 4.
    out.BeginChunk(0x2222);   // nested chunk: its 6-byte header counts
    out.BeginChunk(0x3333);
    out.WriteU32(0xA1B2C3D4u);
    out.EndChunk();
    out.EndChunk();
    out.BeginChunk(0x1111);
    out.WriteU32(0x04030201u);
    out.EndChunk();
    out.BeginChunk(0x4444);   // not the reader's: logged and skipped
    out.WriteU16(7);
    out.EndChunk();
    // This chunk is left open on purpose of the format: BeginChunk writes the size as 0 and
    // EndChunk fills it in. Without EndChunk the size stays 0, although a byte follows.
    out.BeginChunk(MCT_END);
    out.WriteU8(0x99);   // after MCT_END: never read

    const std::string want = cByteBuilder()
                                 .Raw(Header())
                                 .Open(0x6666)
                                 .Close()
                                 .Open(0x1111)
                                 .Le16(0x0A0B)
                                 .Close()
                                 .Open(0x2222)
                                 .Open(0x3333)
                                 .Le32(0xA1B2C3D4u)
                                 .Close()
                                 .Close()
                                 .Open(0x1111)
                                 .Le32(0x04030201u)
                                 .Close()
                                 .Open(0x4444)
                                 .Le16(7)
                                 .Close()
                                 .Le16(MCT_END)
                                 .Le32(0)
                                 .U8(0x99)
                                 .Bytes();
    // An assertion that stops the test, because the reading passes below take these bytes as their
    // input.
    ASSERT_EQ(out.Bytes(), want);

    // Reading less than a chunk holds (or nothing) goes on at the next
    // chunk; reading more is an unexpected end (see below).
    for (size_t want : {size_t(0), size_t(1), size_t(2)})
    {
        // Each pass reads the same file from the start. With want 2 the first 0x1111 chunk is used
        // up while the later one, of 4 bytes, is half read; with 0 and 1 both have bytes left over
        // for the loop to skip.
        cModelFileLoadMem file(out.Bytes());
        file.CheckHeader(MODEL_SIGNATURE_QZMF, MODEL_FILE_VERSION, "probe.model", "model");
        cProbeReader reader;
        reader.want = want;
        ModelFileReadChunks(&file, MODEL_FILE_MODEL, "probe.model", reader);
        ASSERT_EQ(reader.reads.size(), 3u);
        // 0x0A0B is stored as 0B 0A. The string constructor takes the first `want` bytes of the
        // literal, so one line serves the three passes.
        EXPECT_EQ(reader.reads[0], std::string("\x0B\x0A", want));
        EXPECT_EQ(reader.reads[1], std::to_string(0x3333) + ":" + std::to_string(0xA1B2C3D4u));
        EXPECT_EQ(reader.reads[2], std::string("\x01\x02\x03\x04", want));
        EXPECT_EQ(file.GetPos(), out.Bytes().size() - 1) << "the byte after MCT_END is not read";
        EXPECT_FALSE(file.IsCutShort());
        EXPECT_EQ(file.GetChunkDepth(), 0);
    }
    // The log keeps growing through the test, so the three passes leave one line each, and the
    // count is 3.
    EXPECT_EQ(CountOf(LogText(), "Invalid chunk 4444 in model file probe.model\n"), 3);
    EXPECT_EQ(CountOf(LogText(), "Invalid chunk 6666 in model file probe.model\n"), 3);
}

TEST_F(ModelFile, ReadsAreBoundedByTheInnermostChunk)
{
    // A chunk of 3 bytes holding a u16 and a byte; the file goes on after it.
    const std::string bytes = cByteBuilder().Open(0x5555).Le16(0xBEEF).U8(0x42).Close().Le32(0x11223344).Bytes();
    // The layout is 6 bytes of header, 3 of payload and 4 beyond the chunk, 13 in all. After the
    // header 7 bytes remain in the file, so a reader bounded only by the file would let the u32
    // through.
    cModelFileLoadMem file(bytes);
    EXPECT_EQ(file.BeginChunk(), 0x5555);
    EXPECT_EQ(file.BytesLeft(), 3u);
    uint32_t wide = 0xDEADDEAD;
    EXPECT_EQ(file.ReadU32(wide), 0) << "4 bytes do not fit the chunk's 3";
    EXPECT_EQ(wide, 0xDEADDEADu) << "a refused read leaves the destination as it was";
    EXPECT_TRUE(file.IsCutShort());
    // The refused read moved nothing, which is why the u16 read next still finds 0xBEEF at the
    // start of the payload.
    EXPECT_EQ(file.GetPos(), 6u);
    uint16_t narrow = 0;
    EXPECT_EQ(file.ReadU16(narrow), 1);
    EXPECT_EQ(narrow, 0xBEEF);
    // One payload byte is still unread at position 8. EndChunk moves to the chunk's end at 9,
    // which leaves 13 - 9 = 4 bytes.
    file.EndChunk();
    EXPECT_EQ(file.BytesLeft(), 4u) << "at top level the end of the file bounds the reads";
}

TEST_F(ModelFile, ChunkSizesPastTheirParentOrTheFileMarkTheReader)
{
    struct
    {
        const char* what;
        // The builder's second argument to Open replaces the true size. In the parent case the
        // inner chunk claims 50 bytes where its parent has 4 left, yet the file has 88, so only
        // the parent's bound can catch it. In the last case 6 + 0xFFFFFFFF wraps to 5 in 32 bits,
        // which would look like an end inside the file.
        std::string bytes;
        int nested;
    } cases[] = {
        {"past the file", cByteBuilder().Open(0x1111, 100).Le16(1).Close().Bytes(), 0},
        {"past the parent", cByteBuilder().Open(0x2222).Open(0x3333, 50).Le32(9).Close().Close().Le32(0).Raw(std::string(80, 'x')).Bytes(), 1},
        {"size wraps 32 bits", cByteBuilder().Open(0x1111, 0xFFFFFFFFu).Le16(1).Close().Bytes(), 0},
    };
    for (auto& c : cases)
    {
        cModelFileLoadMem file(c.bytes);
        file.BeginChunk();
        if (c.nested)
        {
            // The outer chunk's size is correct, so the mark must come from opening the inner one.
            EXPECT_FALSE(file.IsCutShort()) << c.what;
            file.BeginChunk();
        }
        EXPECT_TRUE(file.IsCutShort()) << c.what;
        // Reads stay within the parent (or the file) all the same.
        std::string rest(file.BytesLeft(), '\0');
        // BytesLeft gives the clamped amount, 2 bytes in the first case and 4 in the parent case.
        // Reading exactly that much succeeds, and the single byte tried afterwards must fail.
        EXPECT_EQ(file.ReadMem(&rest[0], unsigned(rest.size())), 1);
        uint8_t one = 0;
        EXPECT_EQ(file.ReadU8(one), 0) << c.what;
        EXPECT_EQ(file.m_nOverreads, 0u);
    }
}

TEST_F(ModelFile, AFifthNestedChunkIsRefusedAndAnEmptyStackAsserts)
{
    // Five nested headers with consistent sizes, so depth is the only thing the reader can object
    // to.
    cByteBuilder b;
    for (int i = 0; i < 5; ++i)
        b.Open(0x100 + i);
    for (int i = 0; i < 5; ++i)
        b.Close();
    cModelFileLoadMem file(b.Bytes());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(file.BeginChunk(), 0x100 + i);
    EXPECT_THROW(file.BeginChunk(), cBackTraceException);
    EXPECT_NE(LogText().find("Chunks nested deeper than 4 in file memory.model"), std::string::npos);
    // The refused fifth chunk is not pushed; the four open ones stay on the stack.
    EXPECT_EQ(file.GetChunkDepth(), 4);

    cModelFileSaveMem out;
    for (int i = 0; i < 4; ++i)
        out.BeginChunk(0x100 + i);
    // Four headers of 6 bytes make 24. The check after the throw shows that the depth is tested
    // before the id or size is written.
    const size_t before = out.Bytes().size();
    EXPECT_THROW(out.BeginChunk(0x104), cBackTraceException);
    EXPECT_EQ(out.Bytes().size(), before) << "a refused chunk writes nothing";

    cModelFileLoadMem empty("");
    EXPECT_THROW(empty.EndChunk(), cBackTraceException);
    EXPECT_NE(LogText().find("!IsEmpty()"), std::string::npos);
    // From here a failed assertion is continued and no longer thrown. The setting holds for later
    // calls too, so it has to come after the EXPECT_THROW checks.
    SetMessageBoxAnswer(IDYES);
    cModelFileSaveMem fresh;
    fresh.EndChunk();   // continued: nothing written
    EXPECT_TRUE(fresh.Bytes().empty());
}

TEST_F(ModelFile, StringsOf0To254BytesRoundTrip)
{
    cModelFileSaveMem out;
    out.WriteString(nullptr);
    out.WriteString("");
    std::string all;
    for (int n = 0; n <= MODEL_STRING_MAX; ++n)
    {
        std::string s(size_t(n), '\0');
        // The letters depend on both position and length, so neighbouring strings differ: length 3
        // gives "dkr". No zero byte can occur, so c_str() passes the full length.
        for (int i = 0; i < n; ++i)
            s[size_t(i)] = char('a' + (i * 7 + n) % 26);
        out.WriteString(s.c_str());
        all += s;
    }
    EXPECT_EQ(out.Bytes().substr(0, 2), std::string("\0\0", 2)) << "null and empty write one 0 byte each";
    // Two zero bytes for null and empty, one length byte for each of the 255 strings, then the
    // letters: 2 + 255 + 32385 = 32642.
    EXPECT_EQ(out.Bytes().size(), 2 + 255 + all.size());

    cModelFileLoadMem in(out.Bytes());
    // This must be an sstrdup copy, since ReadString frees the string it replaces. A literal here
    // would be handed to the string free.
    char* owned = sstrdup("old");
    in.ReadString(owned);
    EXPECT_EQ(owned, nullptr) << "the old string is freed, length 0 gives null";
    char fixed[MODEL_STATIC_STRING_SIZE] = "junk";
    in.ReadStaticString(fixed);
    EXPECT_STREQ(fixed, "");
    for (int n = 0; n <= MODEL_STRING_MAX; ++n)
    {
        std::string s(size_t(n), '\0');
        for (int i = 0; i < n; ++i)
            s[size_t(i)] = char('a' + (i * 7 + n) % 26);
        // Odd lengths go through the allocating reader and even ones through the fixed buffer, on
        // one stream. A wrong step by either would shift what the other reads next. The longest
        // string, 254 bytes, is even and so also tests the buffer's limit.
        if (n % 2)
        {
            in.ReadString(owned);
            // Length 0 gives a null pointer, so the pointer is checked before a std::string is
            // made from it.
            EXPECT_EQ(std::string(owned ? owned : ""), s) << n;
            quietsfree(owned);
        }
        else
        {
            in.ReadStaticString(fixed);
            EXPECT_EQ(std::string(fixed), s) << n;
        }
    }
    EXPECT_FALSE(in.IsCutShort());
}

TEST_F(ModelFile, A255ByteStringAssertsAndContinuedWritesAMatchingLength)
{
    const std::string long255(255, 'q');
    cModelFileSaveMem out;
    EXPECT_THROW(out.WriteString(long255.c_str()), cBackTraceException);
    EXPECT_NE(LogText().find("nLen < 255\nReason: String too long to save in a file!\n"), std::string::npos);
    // The length is checked before the length byte goes out, so the throw leaves no half-written
    // field.
    EXPECT_TRUE(out.Bytes().empty());

    // When the assertion is continued, the text is cut to 254 bytes and the length byte says 254.
    // Length and text must agree, or the u8 written next would be read from the wrong place.
    SetMessageBoxAnswer(IDYES);
    cModelFileSaveMem kept;
    kept.WriteString(long255.c_str());
    kept.WriteU8(0x77);
    ASSERT_EQ(kept.Bytes().size(), 1u + 254u + 1u);
    EXPECT_EQ(uint8_t(kept.Bytes()[0]), 254);
    cModelFileLoadMem in(kept.Bytes());
    char buffer[MODEL_STATIC_STRING_SIZE];
    in.ReadStaticString(buffer);
    EXPECT_EQ(std::string(buffer), std::string(254, 'q'));
    uint8_t after = 0;
    in.ReadU8(after);
    EXPECT_EQ(after, 0x77) << "the next field follows the cut string";
}

TEST_F(ModelFile, StringsPastTheChunkAreRefused)
{
    // The chunk holds the length 200 and just 5 letters, while 300 more bytes follow outside it. A
    // check against the file's end alone would accept the string and read into the next data.
    const std::string bytes = cByteBuilder().Open(0x1111).U8(200).Raw("short").Close().Raw(std::string(300, 'z')).Bytes();
    cModelFileLoadMem file(bytes);
    file.BeginChunk();
    char* owned = nullptr;
    file.ReadString(owned);
    EXPECT_EQ(owned, nullptr);
    EXPECT_TRUE(file.IsCutShort());

    // A second reader is needed because the first one already carries the cut-short mark, which
    // would hide whether ReadStaticString sets it.
    cModelFileLoadMem again(bytes);
    again.BeginChunk();
    // Left unset, so the comparison with "" holds only if the refused read still writes a
    // terminator.
    char fixed[MODEL_STATIC_STRING_SIZE];
    again.ReadStaticString(fixed);
    EXPECT_STREQ(fixed, "");
    EXPECT_TRUE(again.IsCutShort());
}

TEST_F(ModelFile, TheLoaderLoopRaisesEachKindsUnexpectedEnd)
{
    // One complete 8-byte chunk comes first in each file.
    const std::string body = cByteBuilder().Open(0x1111).Le16(5).Close().Bytes();
    struct
    {
        const char* what;
        std::string bytes;
        // Four rows fail on missing or oversized data. The fifth kind of failure needs want 4: its
        // payloads have 2 bytes, and the file does end with MCT_END, so the error comes from the
        // refused read and not from running out of file. The lone "\xE0" is the first half of
        // MCT_END's id.
        size_t want;
    } files[] = {
        {"ends where a chunk header should begin", body, 2},
        {"ends after a chunk header", body + cByteBuilder().Le16(0x1111).Le32(0).Bytes(), 2},
        {"a chunk past the file", body + cByteBuilder().Open(0x1111, 40).Le16(1).Close().Bytes(), 2},
        {"a payload read past its chunk", body + cByteBuilder().Open(0x1111).Le16(1).Close().Bytes() +
                                              cByteBuilder().Le16(MCT_END).Le32(0).Bytes(),
         4},
        {"a cut chunk header", body + "\xE0", 2},
    };
    struct
    {
        int kind;
        // The model text stops before the chunk id, because that id differs between the files; the
        // other two are whole lines.
        const char* message;
    } kinds[] = {
        {MODEL_FILE_MODEL, "Unexpected end of file in model k.bin after chunk "},
        {MODEL_FILE_SKIN, "Unexpected end of file in skin k.bin\n"},
        {MODEL_FILE_ANIMPAK, "Unexpected end of file in animation pak k.bin\n"},
    };
    for (auto& f : files)
        for (auto& k : kinds)
        {
            cModelFileLoadMem file(f.bytes);
            cProbeReader reader;
            reader.want = f.want;
            // The same text is logged again for each file, so a plain search would find an older
            // line. Comparing counts shows that this load raised the error once.
            const int before = CountOf(LogText(), k.message);
            EXPECT_THROW(ModelFileReadChunks(&file, k.kind, "k.bin", reader), cBackTraceException) << f.what;
            EXPECT_EQ(CountOf(LogText(), k.message), before + 1) << f.what << " / " << k.message;
            EXPECT_EQ(file.m_nOverreads, 0u);
        }
    EXPECT_NE(LogText().find("Fatal error in model subsystem encountered!\n"), std::string::npos)
        << "an animation pak's end goes through the fatal error";
}

TEST_F(ModelFile, UnrecognisedChunksAreLoggedPerKind)
{
    // The unknown chunk stands before the known one, so the recorded read proves that the loop
    // carried on after logging.
    const std::string bytes =
        cByteBuilder().Open(0xABCD).Le32(1).Close().Open(0x1111).Le16(3).Close().Le16(MCT_END).Le32(0).Bytes();
    // Indexed by the kind passed to the loop: 0 is the model's wording, 1 the skin's and 2 the
    // animation pak's. Reordering the kinds means reordering these.
    const char* messages[] = {"Invalid chunk abcd in model file f\n", "Invalid chunk in skin file f: abcd\n",
                              "Invalid chunk in animation pak file f: abcd\n"};
    for (int kind = 0; kind < 3; ++kind)
    {
        cModelFileLoadMem file(bytes);
        cProbeReader reader;
        ModelFileReadChunks(&file, kind, "f", reader);
        EXPECT_EQ(reader.reads, std::vector<std::string>{std::string("\x03\x00", 2)});
        EXPECT_NE(LogText().find(messages[kind]), std::string::npos) << messages[kind];
    }
}

TEST_F(ModelFile, StdWriterMakesTheFileAndAFailedCreateWritesNothing)
{
    const std::string path = m_dir + "/out.model";
    {
        // The inner block ends the writer's life before the file is read back, so its contents are
        // complete on disk by then.
        cModelFileSaveStd out(path.c_str());
        out.WriteHeader(MODEL_SIGNATURE_QZSF, MODEL_FILE_VERSION);
        out.BeginChunk(MCT_CLASS);
        out.WriteString("ModelMesh");
        out.EndChunk();
        out.BeginChunk(MCT_END);
    }
    EXPECT_EQ(ReadWholeFile(path), cByteBuilder()
                                       .Le32(MODEL_SIGNATURE_QZSF)
                                       .Le16(MODEL_FILE_VERSION)
                                       .Open(MCT_CLASS)
                                       .Str("ModelMesh")
                                       .Close()
                                       .Raw(std::string("\xE0\xEF\0\0\0\0", 6))
                                       .Bytes());

    // The parent folders do not exist, and the writer does not make them, so creating the file
    // fails.
    const std::string nowhere = m_dir + "/no/such/folder/out.model";
    EXPECT_THROW(cModelFileSaveStd bad(nowhere.c_str()), cBackTraceException);
    EXPECT_NE(LogText().find("m_pFile != NULL"), std::string::npos);
    SetMessageBoxAnswer(IDYES);
    // Continued past the assertion, the writer has a null handle. Its calls then do nothing and
    // its position stays 0.
    cModelFileSaveStd kept(nowhere.c_str());
    kept.WriteHeader(MODEL_SIGNATURE_QZMF, MODEL_FILE_VERSION);
    kept.BeginChunk(MCT_END);
    EXPECT_EQ(kept.GetHandle(), nullptr);
    EXPECT_EQ(kept.GetPos(), 0u);
}

TEST_F(ModelFile, PakReaderReadsThroughTheFileManager)
{
    // Folder and file are made with capitals but opened as "models\\box.skin", so the test also
    // covers lookup that ignores case and takes backslashes.
    mkdir((m_dir + "/Models").c_str(), 0755);
    {
        cModelFileSaveStd out((m_dir + "/Models/Box.skin").c_str());
        out.WriteHeader(MODEL_SIGNATURE_QZSF, MODEL_FILE_VERSION);
        out.WriteF32(2.5f);
    }
    // The manager has to exist before the first pak reader, and the inner block destroys the
    // readers before DonePakFileManager runs.
    InitPakFileManager(".zip", 2);
    fileManager->AddHomeDirectory(m_dir.c_str(), 0);
    {
        // A missing file is no error here: the constructor returns normally and the caller has to
        // ask IsOk before reading.
        cModelFileLoadPak missing("models\\none.skin");
        EXPECT_EQ(missing.IsOk(), 0);
        EXPECT_EQ(missing.GetHandle(), nullptr);

        cModelFileLoadPak file("models\\box.skin");
        ASSERT_EQ(file.IsOk(), 1);
        EXPECT_STREQ(file.GetPath(), "models\\box.skin");
        // Six bytes of header and four of float. CheckHeader leaves the position at 6, so the
        // float is read next and ends the file.
        EXPECT_EQ(file.GetSize(), 10u);
        file.CheckHeader(MODEL_SIGNATURE_QZSF, MODEL_FILE_VERSION, file.GetPath(), "skin");
        float f = 0;
        EXPECT_EQ(file.ReadF32(f), 1);
        EXPECT_EQ(f, 2.5f);
        EXPECT_EQ(file.Eof(), 1);
        EXPECT_THROW(file.Open("models\\box.skin"), cBackTraceException) << "m_pFile == NULL";

        cFile* own = fileManager->Open("models\\box.skin", FILE_MODE_DEFAULT);
        {
            cModelFileLoadPak wrapped(own);
            EXPECT_EQ(wrapped.GetHandle(), own);
            uint16_t version = 0;
            // Skips the signature. The u16 at 4 then moves the shared file to 6, which the check
            // after the block looks for.
            wrapped.SetPos(4);
            wrapped.ReadU16(version);
            EXPECT_EQ(version, MODEL_FILE_VERSION);
        }
        EXPECT_EQ(own->GetPos(), 6) << "a wrapped file stays open: the caller owns it";
        // The wrapper did not close the file, so this does, and it must happen before the manager
        // is shut down.
        cFileManager::Close(own);
    }
    DonePakFileManager();
}
