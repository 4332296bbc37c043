// Streaming XML for the parts of an .xlsx package, on expat: the bytes are
// fed in chunks as they are inflated, and each element's start, end and text
// go to a handler at once, so no part is ever held as a tree. Names are told
// by their namespace URI, never by their prefix; the transitional and the
// strict URIs of SpreadsheetML and of relationships count as one namespace.
// A document type declaration is refused (no entities, no entity bombs), and
// so is a token (a tag, a comment) longer than 8 MiB: expat holds a token
// whole before it reports it, so this keeps its buffer small whatever the
// part holds. Elements nest at most kMaxXmlDepth deep: real parts nest about
// ten, and every open element costs memory until it ends.
#pragma once

#include <expat.h>

#include <cstddef>
#include <exception>
#include <optional>
#include <string_view>

namespace stockimport::workbook {

// The deepest element nesting of a part (the document element is 1).
inline constexpr size_t kMaxXmlDepth = 256;

enum class XmlNamespace {
  kNone,                  // no namespace (unprefixed attributes)
  kSpreadsheet,           // SpreadsheetML main, transitional or strict
  kRelationships,         // office document relationships (r:id), transitional or strict
  kPackageRelationships,  // the package's .rels parts
  kOther,
};

// The attributes of one start tag, valid during the handler's call only.
class XmlAttributes {
 public:
  explicit XmlAttributes(const XML_Char** attributes) : attributes_(attributes) {}
  // The value of attribute `local` in namespace `ns`; none when absent.
  std::optional<std::string_view> Find(XmlNamespace ns, std::string_view local) const;

 private:
  const XML_Char** attributes_;
};

class XmlHandler {
 public:
  virtual ~XmlHandler() = default;
  virtual void Start(XmlNamespace ns, std::string_view local, const XmlAttributes& attributes) = 0;
  virtual void End(XmlNamespace ns, std::string_view local) = 0;
  // Character data of the current element, possibly in several pieces.
  virtual void Text(std::string_view text) = 0;
};

class XmlStream {
 public:
  // Hands what it reads to `handler`, which must outlive the stream.
  explicit XmlStream(XmlHandler& handler);
  ~XmlStream();
  XmlStream(const XmlStream&) = delete;
  XmlStream& operator=(const XmlStream&) = delete;

  // Parses the next chunk. Throws FileFormatError (kDamaged) for XML that is
  // not well-formed, has a document type declaration, a token longer than
  // 8 MiB or elements nested deeper than kMaxXmlDepth; whatever the handler
  // throws goes through (parsing stops there).
  void Feed(std::string_view chunk);
  // Ends the document: throws as Feed does when it is incomplete.
  void Finish();

 private:
  void Parse(const char* bytes, size_t length, bool last);
  static void OnStart(void* self, const XML_Char* name, const XML_Char** attributes);
  static void OnEnd(void* self, const XML_Char* name);
  static void OnText(void* self, const XML_Char* text, int length);
  static void OnDoctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int);
  // Runs one handler call, keeping what it throws for Parse to rethrow.
  template <typename Call>
  void Guard(Call call);

  XML_Parser parser_;
  XmlHandler& handler_;
  std::exception_ptr failure_;
  bool reported_ = false;   // whether expat reported anything during this Parse
  size_t quietBytes_ = 0;   // bytes fed since the last report, about
  size_t depth_ = 0;        // elements open
};

// The relationship type `type` names `kind` ("worksheet", "officeDocument", ...)
// under the transitional or the strict base.
bool IsRelationshipType(std::string_view type, std::string_view kind);

}  // namespace stockimport::workbook
