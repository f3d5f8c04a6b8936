#pragma once

// Shell-style file name patterns expanded against the file system.
//
//   auto matches = common::glob("conf.d/*.kdl");
//   if (!matches.ok()) return matches.error();  // the pattern is invalid
//   for (const auto& match : matches.value()) {
//     if (!match.ok()) return match.error();    // an entry could not be read
//     use(match.value());                       // "conf.d/a.kdl"
//   }
//
// Pattern syntax, component by component (components are separated by "/",
// on Windows by "\\" too):
// `*` matches any run of characters within one name, `?` one character,
// `[abc]` and `[a-z]` one of the characters listed, `[!...]` one character
// not listed (a "]" right after the opening "[" or "[!" is listed, not the
// end); `**` as a whole component matches any number of directories, none
// included. There is no escape character: `[*]` matches a star. Names that
// begin with a dot are matched like any other name; "." and ".." are only
// ever matched by writing them.
//
// A pattern that begins with "/" is absolute; any other is resolved against
// the working directory, and the paths it yields are relative too, written
// as the pattern writes its literal components ("./conf.d/a.kdl" for
// "./conf.d/*.kdl"). Components without wildcards are taken as written
// without listing their directory; a path whose last component is such a
// literal is yielded only when it exists. Empty components (doubled or
// trailing slashes) are ignored. `**` does not descend into symbolic links
// to directories, so a link cycle cannot make it endless.

#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace common {

// The matches of `pattern`, files and directories alike, in the order in
// which a lazy walk finds them: the names of each directory in ascending
// byte order, depth first; below a `**`, the matches in a directory come
// before those in its subdirectories. No path is yielded twice. A directory
// that cannot be listed is an item holding the error "attempting to read
// `{path}` resulted in an error: {os error text}", and matching goes on after
// it. An invalid pattern is the error "Pattern syntax error near position
// {n}: {reason}", n counting characters from 0.
Result<std::vector<Result<std::string>>> glob(std::string_view pattern);

}  // namespace common
