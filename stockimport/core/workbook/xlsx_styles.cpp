#include "stockimport/core/workbook/xlsx_styles.h"

#include <charconv>
#include <cstdint>
#include <map>
#include <optional>

#include "stockimport/core/workbook/date_formats.h"

namespace stockimport::workbook {
namespace {

using Ns = XmlNamespace;

std::optional<uint32_t> FormatId(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  uint32_t value = 0;
  auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

// The workbook's own number formats and the number format of each cell format.
class StylesReader : public XmlHandler {
 public:
  void Start(Ns ns, std::string_view local, const XmlAttributes& attributes) override {
    if (ns != Ns::kSpreadsheet) return;
    if (local == "numFmts") {
      inNumFmts_ = true;
    } else if (local == "numFmt" && inNumFmts_) {
      auto id = FormatId(attributes.Find(Ns::kNone, "numFmtId"));
      auto code = attributes.Find(Ns::kNone, "formatCode");
      if (id && code) ownFormats_[*id] = ClassifyFormatText(*code);
    } else if (local == "cellXfs") {
      inCellXfs_ = true;
    } else if (local == "xf" && inCellXfs_) {
      cellFormats_.push_back(FormatId(attributes.Find(Ns::kNone, "numFmtId")).value_or(0));
    }
  }
  void End(Ns ns, std::string_view local) override {
    if (ns == Ns::kSpreadsheet && local == "cellXfs") inCellXfs_ = false;
    if (ns == Ns::kSpreadsheet && local == "numFmts") inNumFmts_ = false;
  }
  void Text(std::string_view) override {}

  // After parsing: the kinds of the cell formats.
  std::vector<CellKind> Kinds() const {
    std::vector<CellKind> kinds;
    kinds.reserve(cellFormats_.size());
    for (uint32_t format : cellFormats_) kinds.push_back(NumberCellKind(FormatKind(format)));
    return kinds;
  }

 private:
  DateFormatKind FormatKind(uint32_t format) const {
    auto own = ownFormats_.find(format);
    if (own != ownFormats_.end()) return own->second;
    return format <= 0xFFFF ? BuiltInFormatKind(static_cast<uint16_t>(format)) : DateFormatKind::kNotDate;
  }

  std::map<uint32_t, DateFormatKind> ownFormats_;
  std::vector<uint32_t> cellFormats_;
  bool inCellXfs_ = false;
  bool inNumFmts_ = false;
};

}  // namespace

std::vector<CellKind> ReadCellFormatKinds(XlsxPackage& package, std::string_view part) {
  StylesReader reader;
  package.Parse(part, reader);
  return reader.Kinds();
}

}  // namespace stockimport::workbook
