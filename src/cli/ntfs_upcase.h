// The upper case of a UTF-16 unit as NTFS compares names: the simple one-to-one mapping of the
// Basic Multilingual Plane (U+00DF and U+0131 stay as they are; surrogates have none). A fixed
// table, so that the order of matches is the same on every Windows version, under wine, and in
// the tests on Linux.
#pragma once

namespace kwz {

char16_t ntfs_upcase(char16_t unit);

}  // namespace kwz
