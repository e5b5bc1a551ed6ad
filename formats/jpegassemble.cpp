// The gain-map container: JPEG marker segments located by walking the
// headers of each image, the new segments made as byte strings, and the
// MPF index filled in last, once every length is known.
#include "jpegassemble.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>

namespace {

const char xmp_id[] = "http://ns.adobe.com/xap/1.0/"; // with its NUL, 29 bytes
const char iso_id[] = "urn:iso:std:iso:ts:21496:-1";  // with its NUL, 28 bytes

// Where the new segments go in one JPEG: after the leading APP0, and after
// the last APPn of the run of APPn (and COM) segments that opens it.
struct insertion {
    size_t after_app0;
    size_t after_apps;
};

// Walks the segments of a whole JPEG from SOI to the first segment that is
// not APPn or COM. False with the reason when the bytes are not a JPEG
// whose marker segments fit, or do not end with EOI.
bool locate(const unsigned char *j, size_t size, const char *what, insertion *at,
            std::string *why)
{
    if (size < 4 || j[0] != 0xff || j[1] != 0xd8 || j[size - 2] != 0xff || j[size - 1] != 0xd9) {
        *why = std::string("the ") + what + " is not a whole JPEG (SOI ... EOI)";
        return false;
    }
    size_t pos = 2;
    at->after_app0 = 2;
    for (bool first = true;; first = false) {
        if (pos + 4 > size || j[pos] != 0xff) {
            *why = std::string("the ") + what + "'s marker segments run past its data";
            return false;
        }
        unsigned marker = j[pos + 1];
        bool app = (marker >= 0xe0 && marker <= 0xef) || marker == 0xfe;
        if (!app)
            break;
        size_t length = size_t(j[pos + 2]) << 8 | j[pos + 3];
        if (length < 2 || length > size - pos - 2) {
            *why = std::string("the ") + what + "'s marker segments run past its data";
            return false;
        }
        pos += 2 + length;
        if (first && marker == 0xe0)
            at->after_app0 = pos;
    }
    at->after_apps = pos;
    return true;
}

void put16(std::string &s, unsigned v)
{
    s += char(v >> 8 & 0xff);
    s += char(v & 0xff);
}

void put32(std::string &s, uint32_t v)
{
    put16(s, v >> 16);
    put16(s, v & 0xffff);
}

// An APPn segment: marker, length, identifier (with its NUL), payload.
bool segment(unsigned marker, const char *id, size_t id_size, const std::string &payload,
             std::string *out)
{
    size_t length = 2 + id_size + payload.size();
    if (length > 0xffff)
        return false;
    out->clear();
    *out += char(0xff);
    *out += char(marker);
    put16(*out, unsigned(length));
    out->append(id, id_size);
    *out += payload;
    return true;
}

// A value of the metadata as its fraction's numerator.
bool numerator(double v, int64_t *n)
{
    double scaled = std::round(v * jpegassemble_denominator);
    if (!(std::fabs(scaled) <= 2147483647.0))
        return false;
    *n = int64_t(scaled);
    return true;
}

// The ISO 21496-1 metadata of one channel for the map: version 0, not
// multichannel, in the base's colour space, then the headrooms and the
// channel's min, max, gamma and offsets as fractions.
bool iso_metadata(const jpegassemble_gainmap &m, std::string *payload, std::string *why)
{
    const double values[] = {m.capacity_min, m.capacity_max, m.gain_min, m.gain_max,
                             m.gamma,        m.offset_sdr,   m.offset_hdr};
    int64_t n[7];
    for (int i = 0; i < 7; i++)
        if (!numerator(values[i], &n[i])) {
            *why = "a gain-map value is too large for its metadata";
            return false;
        }
    if (n[0] < 0 || n[1] <= n[0] || n[4] <= 0) {
        *why = "the gain map's capacities or gamma are out of range";
        return false;
    }
    const uint32_t d = uint32_t(jpegassemble_denominator);
    payload->clear();
    put16(*payload, 0); // minimum_version
    put16(*payload, 0); // writer_version
    *payload += char(0x40); // is_multichannel 0, use_base_colour_space 1
    put32(*payload, uint32_t(n[0])); // base_hdr_headroom
    put32(*payload, d);
    put32(*payload, uint32_t(n[1])); // alternate_hdr_headroom
    put32(*payload, d);
    for (int i = 2; i < 7; i++) { // min, max, gamma, base and alternate offsets
        put32(*payload, uint32_t(n[i]));
        put32(*payload, d);
    }
    return true;
}

std::string number(double v)
{
    char text[40];
    snprintf(text, sizeof text, "%.9g", v);
    return text;
}

// The primary's XMP: the format's version and the directory of the file's
// two images, the second with its length in bytes.
std::string primary_xmp(size_t map_length)
{
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
           " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
           "  <rdf:Description rdf:about=\"\"\n"
           "    xmlns:Container=\"http://ns.google.com/photos/1.0/container/\"\n"
           "    xmlns:Item=\"http://ns.google.com/photos/1.0/container/item/\"\n"
           "    xmlns:hdrgm=\"http://ns.adobe.com/hdr-gain-map/1.0/\"\n"
           "    hdrgm:Version=\"1.0\">\n"
           "   <Container:Directory>\n"
           "    <rdf:Seq>\n"
           "     <rdf:li rdf:parseType=\"Resource\">\n"
           "      <Container:Item Item:Semantic=\"Primary\" Item:Mime=\"image/jpeg\"/>\n"
           "     </rdf:li>\n"
           "     <rdf:li rdf:parseType=\"Resource\">\n"
           "      <Container:Item Item:Semantic=\"GainMap\" Item:Mime=\"image/jpeg\" Item:Length=\"" +
           std::to_string(map_length) +
           "\"/>\n"
           "     </rdf:li>\n"
           "    </rdf:Seq>\n"
           "   </Container:Directory>\n"
           "  </rdf:Description>\n"
           " </rdf:RDF>\n"
           "</x:xmpmeta>\n";
}

// The map's XMP: the gain map's values in the hdrgm namespace.
std::string map_xmp(const jpegassemble_gainmap &m)
{
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
           " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
           "  <rdf:Description rdf:about=\"\"\n"
           "    xmlns:hdrgm=\"http://ns.adobe.com/hdr-gain-map/1.0/\"\n"
           "    hdrgm:Version=\"1.0\"\n"
           "    hdrgm:GainMapMin=\"" + number(m.gain_min) + "\"\n"
           "    hdrgm:GainMapMax=\"" + number(m.gain_max) + "\"\n"
           "    hdrgm:Gamma=\"" + number(m.gamma) + "\"\n"
           "    hdrgm:OffsetSDR=\"" + number(m.offset_sdr) + "\"\n"
           "    hdrgm:OffsetHDR=\"" + number(m.offset_hdr) + "\"\n"
           "    hdrgm:HDRCapacityMin=\"" + number(m.capacity_min) + "\"\n"
           "    hdrgm:HDRCapacityMax=\"" + number(m.capacity_max) + "\"\n"
           "    hdrgm:BaseRenditionIsHDR=\"False\"/>\n"
           " </rdf:RDF>\n"
           "</x:xmpmeta>\n";
}

// The MPF segment: "MPF\0", then a big-endian TIFF header and one IFD
// (MPFVersion "0100", NumberOfImages 2, MPEntry) followed by its two
// 16-byte entries. Offsets count from the TIFF header ("MM"), the first
// image's is 0. The primary is a baseline MP primary image and the file's
// representative image; the map's type is left undefined.
const size_t mpf_segment_size = 2 + 2 + 4 + 8 + 2 + 3 * 12 + 4 + 2 * 16;
const size_t mpf_header_at = 2 + 2 + 4; // from the segment's marker to "MM"

std::string mpf_segment(uint32_t primary_size, uint32_t map_size, uint32_t map_offset)
{
    std::string s;
    s += char(0xff);
    s += char(0xe2);
    put16(s, unsigned(mpf_segment_size - 2));
    s.append("MPF\0", 4);
    s += "MM";
    put16(s, 0x2a);
    put32(s, 8); // the IFD follows the header
    put16(s, 3);
    const uint32_t entries_at = 8 + 2 + 3 * 12 + 4;
    put16(s, 0xb000); // MPFVersion, UNDEFINED[4]
    put16(s, 7);
    put32(s, 4);
    s += "0100";
    put16(s, 0xb001); // NumberOfImages, LONG
    put16(s, 4);
    put32(s, 1);
    put32(s, 2);
    put16(s, 0xb002); // MPEntry, UNDEFINED[32]
    put16(s, 7);
    put32(s, 32);
    put32(s, entries_at);
    put32(s, 0); // no further IFD
    put32(s, 0x20030000); // representative image, JPEG, baseline MP primary image
    put32(s, primary_size);
    put32(s, 0);
    put32(s, 0); // no dependent images
    put32(s, 0x00000000); // JPEG, type undefined
    put32(s, map_size);
    put32(s, map_offset);
    put32(s, 0);
    return s;
}

} // namespace

double jpegassemble_round(double v)
{
    return std::round(v * jpegassemble_denominator) / jpegassemble_denominator;
}

bool jpegassemble(const unsigned char *base, size_t base_size, const unsigned char *map,
                  size_t map_size, const jpegassemble_gainmap &meta, std::string *file,
                  std::string *why)
{
    insertion in_base, in_map;
    if (!locate(base, base_size, "base image", &in_base, why) ||
        !locate(map, map_size, "gain map", &in_map, why))
        return false;
    std::string iso, iso_full, iso_version, xmp_map, xmp_primary;
    if (!iso_metadata(meta, &iso, why))
        return false;
    std::string version;
    put16(version, 0);
    put16(version, 0);
    if (!segment(0xe2, iso_id, sizeof iso_id, iso, &iso_full) ||
        !segment(0xe2, iso_id, sizeof iso_id, version, &iso_version) ||
        !segment(0xe1, xmp_id, sizeof xmp_id, map_xmp(meta), &xmp_map)) {
        *why = "a metadata segment is too long";
        return false;
    }
    const unsigned char *b = base, *m = map;
    try {
        std::string gain;
        gain.reserve(map_size + xmp_map.size() + iso_full.size());
        gain.append(reinterpret_cast<const char *>(m), in_map.after_app0);
        gain += xmp_map;
        gain.append(reinterpret_cast<const char *>(m) + in_map.after_app0,
                    in_map.after_apps - in_map.after_app0);
        gain += iso_full;
        gain.append(reinterpret_cast<const char *>(m) + in_map.after_apps,
                    map_size - in_map.after_apps);
        if (!segment(0xe1, xmp_id, sizeof xmp_id, primary_xmp(gain.size()), &xmp_primary)) {
            *why = "a metadata segment is too long";
            return false;
        }
        size_t primary_size = base_size + xmp_primary.size() + iso_version.size() + mpf_segment_size;
        size_t mpf_at = in_base.after_apps + xmp_primary.size() + iso_version.size();
        size_t map_offset = primary_size - (mpf_at + mpf_header_at);
        if (primary_size > UINT32_MAX || gain.size() > UINT32_MAX) {
            *why = "the file would be too large for the MPF index";
            return false;
        }
        file->clear();
        file->reserve(primary_size + gain.size());
        file->append(reinterpret_cast<const char *>(b), in_base.after_app0);
        *file += xmp_primary;
        file->append(reinterpret_cast<const char *>(b) + in_base.after_app0,
                     in_base.after_apps - in_base.after_app0);
        *file += iso_version;
        *file += mpf_segment(uint32_t(primary_size), uint32_t(gain.size()), uint32_t(map_offset));
        file->append(reinterpret_cast<const char *>(b) + in_base.after_apps,
                     base_size - in_base.after_apps);
        *file += gain;
    } catch (const std::bad_alloc &) {
        *why = "out of memory";
        return false;
    }
    return true;
}
