#include "stockimport/core/workbook/xlsx_relationships.h"

#include "stockimport/core/workbook/file_format_error.h"
#include "stockimport/core/workbook/xlsx_text.h"

namespace stockimport::workbook {

using Ns = XmlNamespace;

// A .rels part's <Relationship> elements, into `relationships`.
class RelationshipsReader : public XmlHandler {
 public:
  RelationshipsReader(std::string_view source, Relationships& relationships)
      : source_(source), relationships_(relationships) {}

  void Start(Ns ns, std::string_view local, const XmlAttributes& attributes) override {
    if (ns != Ns::kPackageRelationships || local != "Relationship") return;
    auto id = attributes.Find(Ns::kNone, "Id");
    auto type = attributes.Find(Ns::kNone, "Type");
    auto target = attributes.Find(Ns::kNone, "Target");
    auto mode = attributes.Find(Ns::kNone, "TargetMode");
    if (!id || !type || !target || (mode && *mode == "External")) return;
    auto part = ResolvePartTarget(source_, *target);
    if (!part) Damaged("relationship target outside the package");
    relationships_.byId_.emplace(std::string(*id), Relationship{std::string(*type), *part});
  }
  void End(Ns, std::string_view) override {}
  void Text(std::string_view) override {}

 private:
  std::string_view source_;
  Relationships& relationships_;
};

const Relationship* Relationships::Find(std::string_view id) const {
  auto found = byId_.find(id);
  return found == byId_.end() ? nullptr : &found->second;
}

std::optional<std::string> Relationships::TargetOf(std::string_view kind) const {
  for (const auto& [id, relationship] : byId_)
    if (IsRelationshipType(relationship.type, kind)) return relationship.target;
  return std::nullopt;
}

std::optional<Relationships> ReadRelationships(XlsxPackage& package, std::string_view source) {
  Relationships relationships;
  RelationshipsReader reader(source, relationships);
  if (!package.Parse(RelationshipsPartOf(source), reader)) return std::nullopt;
  return relationships;
}

}  // namespace stockimport::workbook
