// Identifiers made by the back end.
#pragma once

#include <string>

namespace quenbly {

// A random version-4 UUID in lower-case hyphenated form.
std::string random_uuid_v4();

}  // namespace quenbly
