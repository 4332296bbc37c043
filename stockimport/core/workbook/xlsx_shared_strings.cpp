#include "stockimport/core/workbook/xlsx_shared_strings.h"

#include "stockimport/core/workbook/file_format_error.h"
#include "stockimport/core/workbook/xlsx_text.h"

namespace stockimport::workbook {
namespace {

using Ns = XmlNamespace;

// The <si> elements of a shared strings part, into a TextTable.
class SharedStringsReader : public XmlHandler {
 public:
  SharedStringsReader(TextTable& strings, KeptBytes& kept) : strings_(strings), kept_(kept) {}

  void Start(Ns ns, std::string_view local, const XmlAttributes&) override {
    if (inItem_) {
      item_.Start(ns, local);
    } else if (ns == Ns::kSpreadsheet && local == "si") {
      inItem_ = true;
      item_.Begin();
    }
  }
  void End(Ns ns, std::string_view local) override {
    if (!inItem_) return;
    if (ns == Ns::kSpreadsheet && local == "si")
      EndItem();
    else
      item_.End(ns, local);
  }
  void Text(std::string_view text) override {
    if (inItem_) item_.Text(text);
  }

 private:
  void EndItem() {
    std::string text = item_.Take();
    kept_.AddText(text.size());
    strings_.Add(text);
    inItem_ = false;
  }

  TextTable& strings_;
  KeptBytes& kept_;
  StringItem item_;
  bool inItem_ = false;
};

}  // namespace

std::string CellText(std::string_view raw) {
  std::string text = DecodeEscapes(raw);
  if (Utf16Length(text) > kMaxCellCharacters) Damaged("cell text longer than 32,767 characters");
  return text;
}

void StringItem::Begin() {
  raw_.clear();
  inPhonetic_ = 0;
  inText_ = false;
}

void StringItem::Start(Ns ns, std::string_view local) {
  if (ns != Ns::kSpreadsheet) return;
  if (local == "rPh") ++inPhonetic_;
  inText_ = local == "t" && inPhonetic_ == 0;
}

void StringItem::End(Ns ns, std::string_view local) {
  if (ns == Ns::kSpreadsheet && local == "rPh") --inPhonetic_;
  inText_ = false;
}

void StringItem::Text(std::string_view text) {
  if (!inText_) return;
  if (raw_.size() + text.size() > kMaxRawCellBytes) Damaged("cell text longer than 32,767 characters");
  raw_.append(text);
}

TextTable ReadSharedStrings(XlsxPackage& package, std::string_view part, KeptBytes& kept) {
  TextTable strings;
  SharedStringsReader reader(strings, kept);
  package.Parse(part, reader);
  return strings;
}

}  // namespace stockimport::workbook
