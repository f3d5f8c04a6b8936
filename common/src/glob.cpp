/*
 * Expands a wildcard pattern into the paths that exist on disk. parse_pattern cuts the text at
 * separators into components of tokens, and Walker then goes down the file system one component at
 * a time, listing a directory only where a wildcard requires it. A syntax error fails the whole
 * call before anything is read, whereas a directory that cannot be read becomes an error item
 * among the found paths and the walk goes on. Characters are compared as code points, in patterns
 * and names alike.
 */
#include "common/glob.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "common/directory.hpp"
#include "common/platform.hpp"
#include "common/utf8.hpp"

namespace common {
namespace {

// Both ends are included; a single character is stored as a range with equal ends.
struct CharRange {
  char32_t first = 0;
  char32_t last = 0;
};
struct CharClass {
  bool negated = false;
  std::vector<CharRange> ranges;
};
struct AnyChar {};
struct AnyRun {};
using Token = std::variant<char32_t, AnyChar, AnyRun, CharClass>;

struct Component {
  // The name as written, for a component without wildcards.
  std::string literal;
  std::vector<Token> tokens;
  bool wildcard = false;
  // "**": any number of directories.
  bool recursive = false;
};

struct Pattern {
  bool absolute = false;
  std::vector<Component> components;
};

// One character of a pattern or a name. Bytes that are not UTF-8 stand for
// themselves as values no decoded character can take.
struct Char {
  char32_t value = 0;
  std::size_t length = 0;
};

// The byte 0xFF becomes 0xDCFF. That lies in the surrogate range, which valid UTF-8 cannot encode,
// so a stray byte equals only the same stray byte. The length is then 1, which keeps callers
// moving forward.
Char char_at(std::string_view text, std::size_t pos) {
  if (auto decoded = utf8::decode(text, pos)) {
    return Char{decoded->code_point, decoded->length};
  }
  return Char{char32_t{0xDC00} + static_cast<unsigned char>(text[pos]), 1};
}

std::vector<char32_t> chars_of(std::string_view text) {
  std::vector<char32_t> chars;
  for (std::size_t pos = 0; pos < text.size();) {
    const Char c = char_at(text, pos);
    chars.push_back(c.value);
    pos += c.length;
  }
  return chars;
}

Error syntax_error(std::size_t position, const char* reason) {
  return Error{std::string("Pattern syntax error near position ")
                   .append(std::to_string(position))
                   .append(": ")
                   .append(reason)};
}

// The characters of one component with their positions in the pattern.
struct Written {
  std::vector<char32_t> chars;
  std::size_t first_position = 0;
  std::string text;
};

// `[...]` starting at chars[i] (the "["); the index after its "]".
Result<std::size_t, Error> parse_class(const Written& w, std::size_t i, std::vector<Token>& out) {
  // Kept for the error, which points at the opening bracket and not at the end of the component
  // where the search gave up.
  const std::size_t open = i++;
  CharClass cls;
  if (i < w.chars.size() && w.chars[i] == '!') {
    cls.negated = true;
    ++i;
  }
  // A "]" in first place, also after "!", is an ordinary member, so "[]a]" accepts "]" and "a". A
  // class therefore has at least one member.
  for (bool first = true;; first = false) {
    if (i >= w.chars.size()) {
      return syntax_error(w.first_position + open, "invalid range pattern");
    }
    const char32_t c = w.chars[i];
    if (c == ']' && !first) {
      break;
    }
    // "[a-c]" gives one range from a to c. In "[a-]" the dash is followed by the closing bracket,
    // so "a" and "-" are taken as two single characters.
    if (i + 2 < w.chars.size() && w.chars[i + 1] == '-' && w.chars[i + 2] != ']') {
      cls.ranges.push_back(CharRange{c, w.chars[i + 2]});
      i += 3;
    } else {
      cls.ranges.push_back(CharRange{c, c});
      ++i;
    }
  }
  out.push_back(std::move(cls));
  return i + 1;
}

Result<Component> parse_component(const Written& w) {
  Component component;
  const auto& chars = w.chars;
  // Only a component that is exactly "**" is recursive. Within a longer one, as in "a**", two
  // stars in a row are an error, reported at the first star.
  if (chars.size() == 2 && chars[0] == '*' && chars[1] == '*') {
    component.recursive = true;
    component.wildcard = true;
    return component;
  }
  for (std::size_t i = 0; i < chars.size();) {
    const char32_t c = chars[i];
    if (c == '*') {
      if (i + 1 < chars.size() && chars[i + 1] == '*') {
        return syntax_error(w.first_position + i,
                            "recursive wildcards must form a single path component");
      }
      component.tokens.push_back(AnyRun{});
      component.wildcard = true;
      ++i;
    } else if (c == '?') {
      component.tokens.push_back(AnyChar{});
      component.wildcard = true;
      ++i;
    } else if (c == '[') {
      auto next = parse_class(w, i, component.tokens);
      if (!next.ok()) {
        return next.error();
      }
      component.wildcard = true;
      i = next.value();
    } else {
      component.tokens.push_back(c);
      ++i;
    }
  }
  component.literal = w.text;
  return component;
}

// Separators are found before brackets are read, so a class cannot contain one: "[a/b]" is cut
// into "[a" and "b]" and fails as an unclosed range. Positions in errors count characters, not
// bytes.
Result<Pattern> parse_pattern(std::string_view text) {
  Pattern pattern;
  pattern.absolute = !text.empty() && directory::is_separator(static_cast<unsigned char>(text[0]));
  Written current;
  std::size_t position = 0;
  const auto finish = [&]() -> Result<Ok> {
    // Leading, doubled and trailing separators leave nothing collected and add no component, so
    // "a//b" has the same two as "a/b".
    if (!current.chars.empty()) {
      auto component = parse_component(current);
      if (!component.ok()) {
        return component.error();
      }
      pattern.components.push_back(std::move(component).value());
    }
    current = Written{{}, position + 1, {}};
    return Ok{};
  };
  for (std::size_t pos = 0; pos < text.size(); ++position) {
    const Char c = char_at(text, pos);
    if (directory::is_separator(c.value)) {
      auto done = finish();
      if (!done.ok()) {
        return done.error();
      }
    } else {
      if (current.chars.empty()) {
        current.first_position = position;
      }
      current.chars.push_back(c.value);
      current.text.append(text.substr(pos, c.length));
    }
    pos += c.length;
  }
  // The last component has no separator after it to trigger this.
  auto done = finish();
  if (!done.ok()) {
    return done.error();
  }
  return pattern;
}

// The token must not be an AnyRun, for which std::get would throw; matches deals with stars before
// it calls this.
bool matches_one(const Token& token, char32_t c) {
  if (const auto* literal = std::get_if<char32_t>(&token)) {
    return *literal == c;
  }
  if (std::holds_alternative<AnyChar>(token)) {
    return true;
  }
  const auto& cls = std::get<CharClass>(token);
  const bool listed = std::any_of(cls.ranges.begin(), cls.ranges.end(),
                                  [&](const CharRange& r) { return c >= r.first && c <= r.last; });
  // A negated class accepts exactly the characters that are not listed.
  return listed != cls.negated;
}

// Wildcard matching that backtracks only to the last star, so a name costs
// at most its length times the component's.
bool matches(const std::vector<Token>& tokens, std::string_view name) {
  const std::vector<char32_t> chars = chars_of(name);
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t t = 0;
  std::size_t n = 0;
  std::size_t star = kNone;
  std::size_t star_n = 0;
  while (n < chars.size()) {
    if (t < tokens.size() && std::holds_alternative<AnyRun>(tokens[t])) {
      // The star first takes nothing. Its place and the name position are kept, so that a later
      // mismatch can let it take one character more.
      star = t++;
      star_n = n;
    } else if (t < tokens.size() && matches_one(tokens[t], chars[n])) {
      ++t;
      ++n;
    } else if (star != kNone) {
      // Matching "*ab" against "aab", "b" fails at the second "a"; the star then takes the first
      // "a" and the retry from there succeeds. Earlier stars need no retry, since the last one can
      // absorb whatever they would have taken.
      t = star + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  // The name is used up, and what is left of the pattern can match nothing only if it consists of
  // stars.
  while (t < tokens.size() && std::holds_alternative<AnyRun>(tokens[t])) {
    ++t;
  }
  return t == tokens.size();
}

struct DirEntry {
  std::string name;
  // A directory in its own right, not through a symbolic link.
  bool real_directory = false;
  // A directory, possibly reached through a symbolic link.
  bool directory = false;
};

Error read_error(const std::string& path, std::string_view error) {
  return Error{std::string("attempting to read `")
                   .append(path)
                   .append("` resulted in an error: ")
                   .append(error)};
}

// Walks the pattern depth first and gathers results in the order found, dropping repeated paths
// and repeated errors. It keeps a reference to the pattern, which must outlive it.
class Walker {
 public:
  explicit Walker(const Pattern& pattern) : pattern_(pattern) {}

  // Meant for one call per object, since the results are moved out. A pattern of separators alone
  // yields the root; an empty one yields nothing.
  std::vector<Result<std::string>> run() {
    if (pattern_.components.empty()) {
      if (pattern_.absolute) {
        yield_if_exists("/");
      }
    } else {
      walk(pattern_.absolute ? "/" : "", 0);
    }
    return std::move(out_);
  }

 private:
  // Paths keep the form of the pattern: an empty directory adds no "./" in front, and the root
  // gets no second slash.
  static std::string join(const std::string& dir, std::string_view name) {
    if (dir.empty()) {
      return std::string(name);
    }
    std::string path = dir;
    if (path.back() != '/') {
      path += '/';
    }
    return path.append(name);
  }
  // A relative walk starts with an empty path, which is read as the current directory.
  static std::string fs_path(const std::string& shown) { return shown.empty() ? "." : shown; }

  void yield(std::string path) {
    // Several "**" in a pattern can reach one path by different routes. The set stores its own
    // copy, so the path can still be moved afterwards.
    if (seen_paths_.insert(path).second) {
      out_.push_back(std::move(path));
    }
  }

  // A directory below "**" is listed once for what follows the "**" and once
  // to descend: its error is reported once.
  void report(Error error) {
    // The message includes the path, so the same failure in two directories is still reported
    // twice.
    if (seen_errors_.insert(error.message).second) {
      out_.push_back(std::move(error));
    }
  }

  // stat() of a path that the pattern names literally; a missing path is no
  // match, other failures are read errors.
  std::optional<directory::Status> stat_literal(const std::string& path) {
    auto status = directory::status(path);
    if (status.ok()) {
      return status.value();
    }
    if (!status.error().missing) {
      report(read_error(path, status.error().message));
    }
    return std::nullopt;
  }

  void yield_if_exists(const std::string& path) {
    if (stat_literal(path)) {
      yield(path);
    }
  }

  // The entries of a directory in ascending byte order of their names;
  // nothing (and an error item) when it cannot be read.
  std::optional<std::vector<DirEntry>> list(const std::string& shown) {
    const std::string path = fs_path(shown);
    auto listed = directory::list(path);
    if (!listed.ok()) {
      report(read_error(path, listed.error().message));
      return std::nullopt;
    }
    std::vector<DirEntry> entries;
    for (directory::Entry& item : listed.value()) {
      entries.push_back(classify(path, std::move(item)));
    }
    // Sorting makes the results independent of the order in which the system lists a directory.
    std::sort(entries.begin(), entries.end(),
              [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return entries;
  }

  static DirEntry classify(const std::string& dir, directory::Entry item) {
    DirEntry entry{std::move(item.name), false, false};
    entry.real_directory = item.kind == directory::Kind::directory;
    entry.directory = entry.real_directory;
    // Only links need a status call for their target. A broken link counts as no directory and
    // raises no error here.
    if (item.kind == directory::Kind::symbolic_link) {
      auto target = directory::status(join(dir, entry.name));
      entry.directory = target.ok() && target.value().kind == directory::Kind::directory;
    }
    return entry;
  }

  // Matches the component at index inside the directory shown. The last component yields whatever
  // matches, file or directory; earlier ones go on only into directories, and those may be links.
  void walk(const std::string& shown, std::size_t index) {
    const Component& component = pattern_.components[index];
    const bool last = index + 1 == pattern_.components.size();
    if (component.recursive) {
      walk_recursive(shown, index, last);
      return;
    }
    // A plain name is looked up directly, so the directory around it is not listed.
    if (!component.wildcard) {
      const std::string path = join(shown, component.literal);
      if (last) {
        yield_if_exists(path);
      } else if (auto st = stat_literal(path); st && st->kind == directory::Kind::directory) {
        walk(path, index + 1);
      }
      return;
    }
    auto entries = list(shown);
    if (!entries) {
      return;
    }
    for (const DirEntry& entry : *entries) {
      if (!matches(component.tokens, entry.name)) {
        continue;
      }
      if (last) {
        yield(join(shown, entry.name));
      } else if (entry.directory) {
        walk(join(shown, entry.name), index + 1);
      }
    }
  }

  // "**": what follows it in this directory, then the same in each
  // subdirectory; a final "**" stands for "**/*".
  void walk_recursive(const std::string& shown, std::size_t index, bool last) {
    if (!last) {
      walk(shown, index + 1);
    }
    auto entries = list(shown);
    if (!entries) {
      return;
    }
    // The entries of a directory all come before anything below its subdirectories, as in a, b, d,
    // b/c.
    if (last) {
      for (const DirEntry& entry : *entries) {
        yield(join(shown, entry.name));
      }
    }
    for (const DirEntry& entry : *entries) {
      // Links to directories are not followed here, so a link that points back up cannot make the
      // descent endless.
      if (entry.real_directory) {
        walk_recursive(join(shown, entry.name), index, last);
      }
    }
  }

  const Pattern& pattern_;
  std::vector<Result<std::string>> out_;
  std::unordered_set<std::string> seen_paths_;
  std::unordered_set<std::string> seen_errors_;
};

}  // namespace

Result<std::vector<Result<std::string>>> glob(std::string_view pattern) {
  auto parsed = parse_pattern(pattern);
  if (!parsed.ok()) {
    return parsed.error();
  }
  // The parsed pattern is a local that outlives the temporary Walker, which refers to it.
  return Walker(parsed.value()).run();
}

}  // namespace common
