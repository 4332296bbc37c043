#include "stockimport/tests/import/clinic_fixture.h"

namespace stockimport {

ClinicFixture::Backend ProgramFixtureBackend() { return ClinicFixture::Backend::kSqlite; }

}  // namespace stockimport
