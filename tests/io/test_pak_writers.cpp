// Writers of the pack formats the file manager reads; shared by the tests
// and the fuzzing harnesses (for their seeds), so no test framework here.
#include "test_pak_writers.h"

#include <zlib.h>

#include <cstdlib>

// Overwrites two bytes in place, so s must already reach at + 2. Bits of v above the low 16 are
// dropped.
void PutLE16(std::string& s, size_t at, uint32_t v)
{
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

// The low half goes first: 0x04034b50 is stored as the bytes 50 4b 03 04.
void PutLE32(std::string& s, size_t at, uint32_t v)
{
    PutLE16(s, at, v & 0xFFFF);
    PutLE16(s, at + 2, v >> 16);
}

void AppendLE16(std::string& s, uint32_t v)
{
    // The room has to exist first, because PutLE16 only indexes into the string.
    s.append(2, 0);
    PutLE16(s, s.size() - 2, v);
}

void AppendLE32(std::string& s, uint32_t v)
{
    s.append(4, 0);
    PutLE32(s, s.size() - 4, v);
}

uint32_t GetLE32(const std::string& s, size_t at)
{
    uint32_t v = 0;
    // Starting at the highest byte lets each shift move the earlier ones up: 50 4b 03 04 reads
    // back as 0x04034b50.
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(s[at + i]);
    return v;
}

std::string ZlibPack(const std::string& data)
{
    // compressBound gives the worst case, so one compress2 call has enough room. size goes in as
    // the capacity and comes back as the length used.
    uLongf size = compressBound(data.size());
    std::string out(size, 0);
    if (compress2(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(data.data()), data.size(),
                  Z_DEFAULT_COMPRESSION) != Z_OK)
        abort();
    out.resize(size);
    return out;
}

std::string RawDeflate(const std::string& data)
{
    z_stream zs = {};
    // Negative window bits select a bare deflate stream without the zlib header and checksum,
    // which is the form ZIP members use.
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        abort();
    // With deflateBound bytes of output a single Z_FINISH call can complete the stream, so any
    // result but Z_STREAM_END aborts.
    std::string out(deflateBound(&zs, data.size()), 0);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(&out[0]);
    zs.avail_out = static_cast<uInt>(out.size());
    if (deflate(&zs, Z_FINISH) != Z_STREAM_END)
        abort();
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

std::string TextBytes(size_t n, unsigned seed)
{
    static const char* const words[] = {"model", "texture", "shader", "vertex", "light", "sound", "map", "entity"};
    std::string s;
    // Unsigned arithmetic wraps in a defined way, so a seed gives the same text on every run.
    uint32_t state = seed * 2654435761u + 1;
    while (s.size() < n)
    {
        state = state * 1103515245u + 12345u;
        s += words[(state >> 16) % 8];
        s += ' ';
        s += std::to_string((state >> 8) % 1000);
        // The low three bits of state step through a cycle of eight values, so every eighth word
        // ends a line.
        s += (state & 7) == 0 ? '\n' : ' ';
    }
    // The loop overshoots by part of a word; this cuts the text to exactly n bytes.
    s.resize(n);
    return s;
}

std::string ArcDirectory(const std::vector<tArcItem>& items, const std::vector<uint32_t>& sectors)
{
    std::string dir;
    for (size_t i = 0; i < items.size(); ++i)
    {
        const tArcItem& item = items[i];
        uint32_t unpacked = static_cast<uint32_t>(item.data.size());
        // Packs the data only to learn its length. BuildArc packs the same bytes with the same
        // settings, so the two lengths agree.
        uint32_t packed = item.compressed ? static_cast<uint32_t>(ZlibPack(item.data).size()) : unpacked;
        AppendLE32(dir, 0x48435241);
        // sectors must hold at least one number for each item, in the same order.
        AppendLE32(dir, sectors[i]);
        AppendLE32(dir, 0x1000 + static_cast<uint32_t>(i));
        AppendLE32(dir, unpacked);
        AppendLE32(dir, packed);
        AppendLE32(dir, item.compressed ? 1 : 0);
        // The length counts the closing zero: "A.TXT" gives 6, and its record takes 28 + 6 = 34
        // bytes.
        AppendLE32(dir, static_cast<uint32_t>(item.name.size() + 1));
        dir += item.name;
        dir += '\0';
    }
    return dir;
}

namespace {
void PadToSector(std::string& s)
{
    // Rounds up to whole 2048-byte sectors: 1 byte becomes 2048, while 0 and 2048 stay as they
    // are.
    s.resize((s.size() + 2047) / 2048 * 2048, 0);
}
}   // namespace

namespace {
// Appends the packed directory and the header to image.bytes, which holds
// the entries' data.
void FinishArc(tArcImage& image, size_t fileSize, int count)
{
    std::string packed = ZlibPack(image.directory);
    // Must be a multiple of 2048, because the header stores it as a sector number. Both callers
    // pass bytes that end on a sector boundary.
    image.directoryAt = image.bytes.size();
    image.bytes += packed;
    PadToSector(image.bytes);
    // A fixed size puts the header at the last sector start that leaves 24 bytes: 5000 gives 4096,
    // but 4100 gives 2048, as only 4 bytes follow 4096. Without a fixed size it follows the padded
    // directory.
    image.headerAt = fileSize ? (fileSize - 24) / 2048 * 2048 : image.bytes.size();
    if (image.headerAt < image.directoryAt + packed.size())
        abort();   // the header would overwrite the directory
    image.bytes.resize(image.headerAt, 0);
    AppendLE32(image.bytes, 0x00435241);
    AppendLE32(image.bytes, 256);
    AppendLE32(image.bytes, static_cast<uint32_t>(image.directoryAt / 2048));
    AppendLE32(image.bytes, static_cast<uint32_t>(image.directory.size()));
    AppendLE32(image.bytes, static_cast<uint32_t>(packed.size()));
    AppendLE32(image.bytes, static_cast<uint32_t>(count));
    if (fileSize)
        image.bytes.resize(fileSize, 0);
}
}   // namespace

tArcImage BuildArc(const std::vector<tArcItem>& items, size_t fileSize, const std::string* directory, int count)
{
    tArcImage image;
    for (const tArcItem& item : items)
    {
        // Taken before the data is appended, when bytes ends on a sector boundary. An empty
        // uncompressed item takes no sector, so the next item gets the same number.
        image.sectors.push_back(static_cast<uint32_t>(image.bytes.size() / 2048));
        image.bytes += item.compressed ? ZlibPack(item.data) : item.data;
        PadToSector(image.bytes);
    }
    image.directory = directory ? *directory : ArcDirectory(items, image.sectors);
    // A count of 0 is passed on as a claim of its own; only a negative one falls back to the
    // number of items.
    FinishArc(image, fileSize, count >= 0 ? count : static_cast<int>(items.size()));
    return image;
}

std::string RepackArc(const tArcImage& base, const std::string& directory, int count)
{
    tArcImage image;
    // Cutting at the old directory leaves the entries where they were, so sector numbers in the
    // new directory can still point at them.
    image.bytes = base.bytes.substr(0, base.directoryAt);
    image.directory = directory;
    FinishArc(image, 0, count);
    return image.bytes;
}

std::string BuildZip(const std::vector<tZipItem>& items, const std::string& comment)
{
    std::string zip;
    std::string central;
    for (const tZipItem& item : items)
    {
        // The checksum covers the unpacked data, also for deflated members.
        uint32_t crc = static_cast<uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(item.data.data()), static_cast<uInt>(item.data.size())));
        std::string stored = item.method == 8 ? RawDeflate(item.data) : item.data;
        uint32_t offset = static_cast<uint32_t>(zip.size());
        // Flag bit 3 (value 8) tells readers that the checksum and sizes follow the member's data.
        uint32_t flags = item.descriptor ? 8 : 0;
        AppendLE32(zip, 0x04034b50);
        AppendLE16(zip, 20);
        AppendLE16(zip, flags);
        AppendLE16(zip, static_cast<uint32_t>(item.method));
        AppendLE32(zip, 0);   // time and date
        AppendLE32(zip, item.descriptor ? 0 : crc);
        AppendLE32(zip, item.descriptor ? 0 : static_cast<uint32_t>(stored.size()));
        AppendLE32(zip, item.descriptor ? 0 : static_cast<uint32_t>(item.data.size()));
        AppendLE16(zip, static_cast<uint32_t>(item.name.size()));
        // With no extra field, a member's data starts 30 bytes plus the name length after its
        // local header.
        AppendLE16(zip, 0);
        zip += item.name + stored;
        if (item.descriptor)
        {
            AppendLE32(zip, 0x08074b50);
            AppendLE32(zip, crc);
            AppendLE32(zip, static_cast<uint32_t>(stored.size()));
            AppendLE32(zip, static_cast<uint32_t>(item.data.size()));
        }
        AppendLE32(central, 0x02014b50);
        AppendLE16(central, 20);
        AppendLE16(central, 20);
        AppendLE16(central, flags);
        AppendLE16(central, static_cast<uint32_t>(item.method));
        AppendLE32(central, 0);
        // The central directory gets the real checksum and sizes even when the local header holds
        // zeros.
        AppendLE32(central, crc);
        AppendLE32(central, static_cast<uint32_t>(stored.size()));
        AppendLE32(central, static_cast<uint32_t>(item.data.size()));
        AppendLE16(central, static_cast<uint32_t>(item.name.size()));
        AppendLE32(central, 0);   // extra and comment lengths
        AppendLE32(central, 0);   // disk and internal attributes
        AppendLE32(central, 0);   // external attributes
        AppendLE32(central, offset);
        central += item.name;
    }
    uint32_t centralAt = static_cast<uint32_t>(zip.size());
    zip += central;
    // The end record is 22 bytes before the comment; the tests count back from the file's end by
    // that number to patch it.
    AppendLE32(zip, 0x06054b50);
    AppendLE32(zip, 0);
    AppendLE16(zip, static_cast<uint32_t>(items.size()));
    AppendLE16(zip, static_cast<uint32_t>(items.size()));
    AppendLE32(zip, static_cast<uint32_t>(central.size()));
    AppendLE32(zip, centralAt);
    AppendLE16(zip, static_cast<uint32_t>(comment.size()));
    zip += comment;
    return zip;
}

std::string BuildMulti(const std::vector<std::pair<std::string, std::string>>& parts)
{
    std::string s;
    AppendLE32(s, 0x544c554d);
    AppendLE32(s, static_cast<uint32_t>(parts.size()));
    for (const auto& part : parts)
    {
        AppendLE32(s, 0x484c554d);
        AppendLE32(s, static_cast<uint32_t>(part.second.size()));
        std::string name = part.first;
        // The name field is always 256 bytes: shorter names are padded with zeros, longer ones are
        // cut and then have no closing zero.
        name.resize(256, 0);
        s += name;
    }
    // No offsets are stored, so the data must follow in header order. Each header takes 264 bytes;
    // with two parts the first data starts at 8 + 2 * 264 = 536.
    for (const auto& part : parts)
        s += part.second;
    return s;
}
