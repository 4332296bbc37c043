#include "stockimport/core/workbook/xml_stream.h"

#include <climits>
#include <new>
#include <string>

#include "stockimport/core/workbook/file_format_error.h"

namespace stockimport::workbook {
namespace {

// Expat joins a namespace URI and a local name with this character, which no
// XML 1.0 document can hold.
constexpr XML_Char kSeparator = '\x01';

// The most bytes fed without expat reporting anything: a longer token
// (expat holds each token whole) is refused.
constexpr size_t kMaxQuietBytes = size_t{8} << 20;

static_assert(kMaxXmlDepth == 256, "OnStart's message names the bound");

constexpr std::string_view kTransitionalRelationships =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view kStrictRelationships = "http://purl.oclc.org/ooxml/officeDocument/relationships";

XmlNamespace NamespaceOf(std::string_view uri) {
  if (uri == "http://schemas.openxmlformats.org/spreadsheetml/2006/main" ||
      uri == "http://purl.oclc.org/ooxml/spreadsheetml/main")
    return XmlNamespace::kSpreadsheet;
  if (uri == kTransitionalRelationships || uri == kStrictRelationships) return XmlNamespace::kRelationships;
  if (uri == "http://schemas.openxmlformats.org/package/2006/relationships")
    return XmlNamespace::kPackageRelationships;
  return XmlNamespace::kOther;
}

// An expat name ("uri\x01local" or "local") split into its namespace and local name.
std::pair<XmlNamespace, std::string_view> SplitName(const XML_Char* name) {
  std::string_view whole(name);
  size_t separator = whole.find(kSeparator);
  if (separator == std::string_view::npos) return {XmlNamespace::kNone, whole};
  return {NamespaceOf(whole.substr(0, separator)), whole.substr(separator + 1)};
}

}  // namespace

std::optional<std::string_view> XmlAttributes::Find(XmlNamespace ns, std::string_view local) const {
  for (const XML_Char** a = attributes_; a[0] != nullptr; a += 2) {
    auto [attributeNs, attributeLocal] = SplitName(a[0]);
    if (attributeNs == ns && attributeLocal == local) return std::string_view(a[1]);
  }
  return std::nullopt;
}

XmlStream::XmlStream(XmlHandler& handler) : parser_(XML_ParserCreateNS(nullptr, kSeparator)), handler_(handler) {
  if (parser_ == nullptr) throw std::bad_alloc();
  XML_SetUserData(parser_, this);
  XML_SetElementHandler(parser_, &XmlStream::OnStart, &XmlStream::OnEnd);
  XML_SetCharacterDataHandler(parser_, &XmlStream::OnText);
  XML_SetStartDoctypeDeclHandler(parser_, &XmlStream::OnDoctype);
}

XmlStream::~XmlStream() { XML_ParserFree(parser_); }

void XmlStream::Feed(std::string_view chunk) {
  while (chunk.size() > INT_MAX / 2) {
    Parse(chunk.data(), INT_MAX / 2, false);
    chunk.remove_prefix(INT_MAX / 2);
  }
  Parse(chunk.data(), chunk.size(), false);
}

void XmlStream::Finish() { Parse(nullptr, 0, true); }

void XmlStream::Parse(const char* bytes, size_t length, bool last) {
  if (failure_) std::rethrow_exception(failure_);
  reported_ = false;
  XML_Status status = XML_Parse(parser_, bytes, static_cast<int>(length), last ? XML_TRUE : XML_FALSE);
  if (failure_) std::rethrow_exception(failure_);
  quietBytes_ = reported_ ? 0 : quietBytes_ + length;
  if (quietBytes_ > kMaxQuietBytes) {
    failure_ = std::make_exception_ptr(FileFormatError(FileFormatError::Kind::kDamaged, "XML token longer than 8 MiB"));
    std::rethrow_exception(failure_);
  }
  if (status != XML_STATUS_OK) {
    std::string what = std::string("XML not well-formed: ") + XML_ErrorString(XML_GetErrorCode(parser_));
    failure_ = std::make_exception_ptr(FileFormatError(FileFormatError::Kind::kDamaged, what));
    std::rethrow_exception(failure_);
  }
}

template <typename Call>
void XmlStream::Guard(Call call) {
  reported_ = true;
  if (failure_) return;
  try {
    call();
  } catch (...) {
    // No exception may unwind through expat's C frames: keep it, stop the parser.
    failure_ = std::current_exception();
    XML_StopParser(parser_, XML_FALSE);
  }
}

void XmlStream::OnStart(void* self, const XML_Char* name, const XML_Char** attributes) {
  auto* stream = static_cast<XmlStream*>(self);
  stream->Guard([&] {
    if (++stream->depth_ > kMaxXmlDepth) Damaged("XML elements nested deeper than 256");
    auto [ns, local] = SplitName(name);
    stream->handler_.Start(ns, local, XmlAttributes(attributes));
  });
}

void XmlStream::OnEnd(void* self, const XML_Char* name) {
  auto* stream = static_cast<XmlStream*>(self);
  stream->Guard([&] {
    --stream->depth_;
    auto [ns, local] = SplitName(name);
    stream->handler_.End(ns, local);
  });
}

void XmlStream::OnText(void* self, const XML_Char* text, int length) {
  auto* stream = static_cast<XmlStream*>(self);
  stream->Guard([&] { stream->handler_.Text(std::string_view(text, static_cast<size_t>(length))); });
}

void XmlStream::OnDoctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  auto* stream = static_cast<XmlStream*>(self);
  stream->Guard([] { Damaged("XML part with a document type declaration"); });
}

bool IsRelationshipType(std::string_view type, std::string_view kind) {
  for (std::string_view base : {kTransitionalRelationships, kStrictRelationships})
    if (type.size() == base.size() + 1 + kind.size() && type.substr(0, base.size()) == base &&
        type[base.size()] == '/' && type.substr(base.size() + 1) == kind)
      return true;
  return false;
}

}  // namespace stockimport::workbook
