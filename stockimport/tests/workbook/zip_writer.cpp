#include "stockimport/tests/workbook/zip_writer.h"

#include <zlib.h>

#include <stdexcept>

namespace stockimport::workbook::test_support {
namespace {

void Put16(std::string& out, uint32_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8 & 0xFF));
}

void Put32(std::string& out, uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

std::string RawDeflate(const std::string& data) {
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int status = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (status != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char* kRelationships = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const char* kPackage = "http://schemas.openxmlformats.org/package/2006/relationships";

}  // namespace

std::string WriteZip(const std::vector<ZipPart>& parts) {
  std::string out;
  std::string directory;
  for (const ZipPart& part : parts) {
    std::string data = part.deflate ? RawDeflate(part.content) : part.content;
    uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(part.content.data()), static_cast<uInt>(part.content.size())));
    uint32_t offset = static_cast<uint32_t>(out.size());
    uint16_t method = part.deflate ? 8 : 0;
    Put32(out, 0x04034b50);
    Put16(out, 20);
    Put16(out, 0);
    Put16(out, method);
    Put32(out, 0);  // time, date
    Put32(out, crc);
    Put32(out, static_cast<uint32_t>(data.size()));
    Put32(out, static_cast<uint32_t>(part.content.size()));
    Put16(out, static_cast<uint32_t>(part.name.size()));
    Put16(out, 0);
    out += part.name;
    out += data;

    Put32(directory, 0x02014b50);
    Put16(directory, 20);
    Put16(directory, 20);
    Put16(directory, 0);
    Put16(directory, method);
    Put32(directory, 0);
    Put32(directory, crc);
    Put32(directory, static_cast<uint32_t>(data.size()));
    Put32(directory, static_cast<uint32_t>(part.content.size()));
    Put16(directory, static_cast<uint32_t>(part.name.size()));
    Put16(directory, 0);  // extra
    Put16(directory, 0);  // comment
    Put16(directory, 0);  // disk
    Put16(directory, 0);  // internal attributes
    Put32(directory, 0);  // external attributes
    Put32(directory, offset);
    directory += part.name;
  }
  uint32_t directoryOffset = static_cast<uint32_t>(out.size());
  out += directory;
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, static_cast<uint32_t>(parts.size()));
  Put16(out, static_cast<uint32_t>(parts.size()));
  Put32(out, static_cast<uint32_t>(directory.size()));
  Put32(out, directoryOffset);
  Put16(out, 0);
  return out;
}

std::vector<ZipPart> SimpleBookParts(const SimpleBook& book) {
  std::string workbook = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook xmlns=\"") + kMain +
                         "\" xmlns:r=\"" + kRelationships + "\">";
  if (!book.workbookPr.empty()) workbook += "<workbookPr " + book.workbookPr + "/>";
  workbook += "<sheets>";
  std::string relationships = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"") +
                              kPackage + "\">";
  std::vector<ZipPart> parts;
  for (size_t i = 0; i < book.sheets.size(); ++i) {
    std::string n = std::to_string(i + 1);
    workbook += "<sheet name=\"" + book.sheets[i].first + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
    relationships += "<Relationship Id=\"rId" + n + "\" Type=\"" + kRelationships +
                     "/worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
    parts.push_back({"xl/worksheets/sheet" + n + ".xml",
                     std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"") + kMain +
                         "\"><sheetData>" + book.sheets[i].second + "</sheetData></worksheet>"});
  }
  workbook += "</sheets></workbook>";
  if (!book.sharedStrings.empty()) {
    relationships += std::string("<Relationship Id=\"rIdS\" Type=\"") + kRelationships +
                     "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
    parts.push_back({"xl/sharedStrings.xml", std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><sst xmlns=\"") +
                                                 kMain + "\">" + book.sharedStrings + "</sst>"});
  }
  if (!book.styles.empty()) {
    relationships += std::string("<Relationship Id=\"rIdT\" Type=\"") + kRelationships +
                     "/styles\" Target=\"styles.xml\"/>";
    parts.push_back({"xl/styles.xml", std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><styleSheet xmlns=\"") +
                                          kMain + "\">" + book.styles + "</styleSheet>"});
  }
  relationships += "</Relationships>";
  parts.insert(parts.begin(),
               {{"_rels/.rels", std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"") +
                                    kPackage + "\"><Relationship Id=\"rId1\" Type=\"" + kRelationships +
                                    "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
                {"xl/workbook.xml", workbook},
                {"xl/_rels/workbook.xml.rels", relationships}});
  return parts;
}

std::string WriteSimpleBook(const SimpleBook& book) { return WriteZip(SimpleBookParts(book)); }

}  // namespace stockimport::workbook::test_support
