#include "tests/support/CraftedInputs.h"

#include "tests/support/ImageSamples.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

namespace tescaro::testing::images {
namespace {

void Check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("crafted input: ") + what);
}

// ---- ISO base media boxes (HEIF) ----

std::uint32_t Big(const Bytes& b, std::size_t at, int count) {
    Check(at + static_cast<std::size_t>(count) <= b.size(), "box past its end");
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 8) | b[at + static_cast<std::size_t>(i)];
    return value;
}

void PutBig(Bytes& out, std::uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

struct Box {
    std::string type;
    std::size_t start = 0;  // of the header
    std::size_t body = 0;  // of the contents
    std::size_t end = 0;
};

// The boxes laid one after another in [from, to).
std::vector<Box> Boxes(const Bytes& b, std::size_t from, std::size_t to) {
    std::vector<Box> boxes;
    while (from + 8 <= to) {
        const std::uint32_t size = Big(b, from, 4);
        Check(size >= 8 && from + size <= to, "box size");
        boxes.push_back({std::string(reinterpret_cast<const char*>(&b[from + 4]), 4), from, from + 8, from + size});
        from += size;
    }
    return boxes;
}

const Box& Child(const std::vector<Box>& boxes, const std::string& type) {
    for (const Box& box : boxes)
        if (box.type == type) return box;
    throw std::runtime_error("crafted input: no " + type + " box");
}

// Sized first and filled in place: GCC 12 takes a few push_backs and inserts
// into a new vector for an overflow (-Wstringop-overflow).
Bytes MakeBox(const std::string& type, const Bytes& contents) {
    Check(type.size() == 4, "box type");
    Bytes out(8 + contents.size());
    const auto size = static_cast<std::uint32_t>(out.size());
    for (std::size_t i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(size >> (8 * (3 - i)));
    std::memcpy(out.data() + 4, type.data(), 4);
    if (!contents.empty()) std::memcpy(out.data() + 8, contents.data(), contents.size());
    return out;
}

Bytes Slice(const Bytes& b, std::size_t from, std::size_t to) {
    return {b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(to)};
}

void Add(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// ---- PDF ----

std::string Stream(const std::string& dictionary, const std::string& data) {
    return "<< " + dictionary + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

std::string Points(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

}  // namespace

Bytes HeifGridClaiming(std::uint32_t width, std::uint32_t height, std::uint32_t declaredWidth,
                       std::uint32_t declaredHeight) {
    const Bytes tile = EncodeHeif(Picture().get());
    const std::vector<Box> top = Boxes(tile, 0, tile.size());
    const Box& meta = Child(top, "meta");
    const std::vector<Box> inMeta = Boxes(tile, meta.body + 4, meta.end);
    const Box& iprp = Child(inMeta, "iprp");
    const std::vector<Box> inIprp = Boxes(tile, iprp.body, iprp.end);
    const Box& ipco = Child(inIprp, "ipco");
    const Box& ipma = Child(inIprp, "ipma");
    const Box& iloc = Child(inMeta, "iloc");
    const Box& iinf = Child(inMeta, "iinf");
    const std::uint32_t tileId = Big(tile, Child(inMeta, "pitm").body + 4, 2);

    // Where the tile's coded data lies: its item's one extent.
    std::size_t at = iloc.body;
    const int ilocVersion = tile[at];
    at += 4;
    const int offsetSize = tile[at] >> 4, lengthSize = tile[at] & 15, baseSize = tile[at + 1] >> 4;
    const int indexSize = ilocVersion >= 1 ? tile[at + 1] & 15 : 0;
    at += 2;
    const int idSize = ilocVersion == 2 ? 4 : 2;
    const std::uint32_t items = Big(tile, at, idSize);
    at += static_cast<std::size_t>(idSize);
    std::uint32_t dataOffset = 0, dataLength = 0;
    for (std::uint32_t i = 0; i < items; ++i) {
        const std::uint32_t id = Big(tile, at, idSize);
        at += static_cast<std::size_t>(idSize) + (ilocVersion >= 1 ? 2 : 0) + 2;
        const std::uint32_t base = baseSize ? Big(tile, at, baseSize) : 0;
        at += static_cast<std::size_t>(baseSize);
        const std::uint32_t extents = Big(tile, at, 2);
        at += 2;
        for (std::uint32_t e = 0; e < extents; ++e) {
            at += static_cast<std::size_t>(indexSize);
            const std::uint32_t offset = Big(tile, at, offsetSize);
            const std::uint32_t length = Big(tile, at + static_cast<std::size_t>(offsetSize), lengthSize);
            at += static_cast<std::size_t>(offsetSize + lengthSize);
            if (id == tileId && e == 0) dataOffset = base + offset, dataLength = length;
        }
    }
    Check(dataLength > 0, "tile data");

    // The tile's property associations, kept; the grid gets a size of its own.
    Bytes tileAssociations;
    {
        std::size_t p = ipma.body;
        const int version = tile[p], flags = tile[p + 3];
        p += 4;
        const std::uint32_t entries = Big(tile, p, 4);
        p += 4;
        for (std::uint32_t i = 0; i < entries; ++i) {
            const int size = version < 1 ? 2 : 4;
            const std::uint32_t id = Big(tile, p, size);
            const std::uint32_t count = tile[p + static_cast<std::size_t>(size)];
            const std::size_t each = (flags & 1) ? 2 : 1;
            const std::size_t length = static_cast<std::size_t>(size) + 1 + count * each;
            Check((flags & 1) == 0 && version == 0, "ipma layout");
            if (id == tileId) tileAssociations = Slice(tile, p, p + length);
            p += length;
        }
    }
    const std::uint32_t properties = static_cast<std::uint32_t>(Boxes(tile, ipco.body, ipco.end).size());
    constexpr std::uint32_t gridId = 100;

    Bytes gridDescriptor = {0, 1, 0, 0};  // version, 32-bit sizes, one row, one column
    PutBig(gridDescriptor, width, 4);
    PutBig(gridDescriptor, height, 4);

    // The grid's own size box tells the tile's size: only the grid's
    // description claims more.
    Bytes ispe = {0, 0, 0, 0};
    PutBig(ispe, declaredWidth ? declaredWidth : static_cast<std::uint32_t>(pixGetWidth(Picture().get())), 4);
    PutBig(ispe, declaredHeight ? declaredHeight : static_cast<std::uint32_t>(pixGetHeight(Picture().get())), 4);
    Bytes ipcoContents = Slice(tile, ipco.body, ipco.end);
    Add(ipcoContents, MakeBox("ispe", ispe));
    Bytes ipmaContents = {0, 0, 0, 0};
    PutBig(ipmaContents, 2, 4);
    Add(ipmaContents, tileAssociations);
    PutBig(ipmaContents, gridId, 2);
    ipmaContents.push_back(1);
    ipmaContents.push_back(static_cast<std::uint8_t>(0x80 | (properties + 1)));
    Bytes iprpContents = MakeBox("ipco", ipcoContents);
    Add(iprpContents, MakeBox("ipma", ipmaContents));

    Bytes iinfContents = Slice(tile, iinf.body, iinf.body + 4);
    PutBig(iinfContents, 2, 2);
    for (const Box& infe : Boxes(tile, iinf.body + 6, iinf.end)) Add(iinfContents, Slice(tile, infe.start, infe.end));
    Bytes gridInfe = {2, 0, 0, 0};
    PutBig(gridInfe, gridId, 2);
    PutBig(gridInfe, 0, 2);
    for (char c : std::string("grid")) gridInfe.push_back(static_cast<std::uint8_t>(c));
    gridInfe.push_back(0);
    Add(iinfContents, MakeBox("infe", gridInfe));

    Bytes pitm = {0, 0, 0, 0};
    PutBig(pitm, gridId, 2);
    Bytes dimg;
    PutBig(dimg, gridId, 2);
    PutBig(dimg, 1, 2);
    PutBig(dimg, tileId, 2);
    Bytes iref = {0, 0, 0, 0};
    Add(iref, MakeBox("dimg", dimg));

    // iloc version 1 (construction methods), 4-byte offsets and lengths; the
    // tile's offset is filled in once the meta box's size is known.
    const auto ilocFor = [&](std::uint32_t tileOffset) {
        Bytes contents = {1, 0, 0, 0, 0x44, 0x00};
        PutBig(contents, 2, 2);
        PutBig(contents, tileId, 2);
        PutBig(contents, 0, 2);  // file offsets
        PutBig(contents, 0, 2);
        PutBig(contents, 1, 2);
        PutBig(contents, tileOffset, 4);
        PutBig(contents, dataLength, 4);
        PutBig(contents, gridId, 2);
        PutBig(contents, 1, 2);  // in idat
        PutBig(contents, 0, 2);
        PutBig(contents, 1, 2);
        PutBig(contents, 0, 4);
        PutBig(contents, static_cast<std::uint32_t>(gridDescriptor.size()), 4);
        return contents;
    };
    const auto metaFor = [&](std::uint32_t tileOffset) {
        Bytes contents = {0, 0, 0, 0};
        Add(contents, Slice(tile, Child(inMeta, "hdlr").start, Child(inMeta, "hdlr").end));
        Add(contents, MakeBox("pitm", pitm));
        Add(contents, MakeBox("iloc", ilocFor(tileOffset)));
        Add(contents, MakeBox("iinf", iinfContents));
        Add(contents, MakeBox("iref", iref));
        Add(contents, MakeBox("iprp", iprpContents));
        Add(contents, MakeBox("idat", gridDescriptor));
        return MakeBox("meta", contents);
    };
    const Box& ftyp = Child(top, "ftyp");
    Bytes out = Slice(tile, ftyp.start, ftyp.end);
    const std::size_t metaSize = metaFor(0).size();
    const auto tileOffset = static_cast<std::uint32_t>(out.size() + metaSize + 8);
    Add(out, metaFor(tileOffset));
    Add(out, MakeBox("mdat", Slice(tile, dataOffset, dataOffset + dataLength)));
    return out;
}

Bytes NestedFormsPdf(int levels) {
    // Object 4 + i is form i; each draws form i + 1 four times, the last a square.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents " + std::to_string(4 + levels) +
            " 0 R /Resources << /XObject << /F 4 0 R >> >> >>"};
    for (int i = 0; i < levels; ++i) {
        const bool last = i == levels - 1;
        const std::string draw = last ? "0 0 1 1 re f"
                                      : "q 0.5 0 0 0.5 0 0 cm /F Do Q q 0.5 0 0 0.5 0.5 0 cm /F Do Q "
                                        "q 0.5 0 0 0.5 0 0.5 cm /F Do Q q 0.5 0 0 0.5 0.5 0.5 cm /F Do Q";
        const std::string resources =
            last ? "" : " /Resources << /XObject << /F " + std::to_string(5 + i) + " 0 R >> >>";
        objects.push_back(Stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]" + resources, draw));
    }
    objects.push_back(Stream("", "q 300 0 0 300 0 0 cm /F Do Q"));
    return PdfOf(objects);
}

Bytes BlankPdfPage(double widthPoints, double heightPoints) {
    return PdfOf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + Points(widthPoints) + " " + Points(heightPoints) +
                      "] /Contents 4 0 R >>",
                  Stream("", "0 0 0 rg 10 10 20 20 re f")});
}

Bytes PdfWithJpegCutTo(int percent) {
    const PixPtr picture(pixScale(Picture().get(), 8.0f, 8.0f));
    const int width = pixGetWidth(picture.get()), height = pixGetHeight(picture.get());
    const Bytes jpeg = CutTo(EncodeWithLeptonica(picture.get(), IFF_JFIF_JPEG), percent);
    const std::string data(jpeg.begin(), jpeg.end());
    return PdfOf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) + " " +
                      std::to_string(height) + "] /Contents 4 0 R /Resources << /XObject << /Im0 5 0 R >> >> >>",
                  Stream("", "q " + std::to_string(width) + " 0 0 " + std::to_string(height) + " 0 0 cm /Im0 Do Q"),
                  Stream("/Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " +
                             std::to_string(height) + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
                         data)});
}

Bytes ManyPageTiff(std::uint32_t pages) {
    // Every page 1 x 1 grey, its one strip the byte at offset 8; each
    // directory points at the next.
    constexpr std::uint16_t kEntries = 8;
    constexpr std::uint32_t kDirectory = 2 + 12 * kEntries + 4;
    Bytes tiff = {'I', 'I', 42, 0, 12, 0, 0, 0, 0x80, 0, 0, 0};
    const auto add = [&](std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i) tiff.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    for (std::uint32_t p = 0; p < pages; ++p) {
        const std::uint32_t next = p + 1 < pages ? static_cast<std::uint32_t>(tiff.size()) + kDirectory : 0;
        add(kEntries, 2);
        const std::uint32_t entries[kEntries][3] = {{256, 3, 1}, {257, 3, 1}, {258, 3, 8}, {259, 3, 1},
                                                    {262, 3, 1}, {273, 4, 8}, {278, 3, 1}, {279, 4, 1}};
        for (const auto& entry : entries) {
            add(entry[0], 2);
            add(entry[1], 2);
            add(1, 4);
            add(entry[2], 4);
        }
        add(next, 4);
    }
    return tiff;
}

Bytes CutTo(const Bytes& bytes, int percent) {
    return Slice(bytes, 0, bytes.size() * static_cast<std::size_t>(percent) / 100);
}

}  // namespace tescaro::testing::images
