/*
 * Feeds KDL snippets for file serving, caching and text replacement to check_cases and compares
 * the text and warnings that come out. Plain statements keep their input order, while the cache
 * settings are gathered in one block behind them.
 */
#include <gtest/gtest.h>

#include "handler_cases.hpp"

namespace kdl2vessun_test {
namespace {

TEST(StaticFileHandlers, FileServing) {
  // Each flag is false only for #false; #null and "yes" both write true. A mime_type needs two
  // strings or the node is skipped, whereas index just leaves out the 1 and remains as a bare
  // directive without names.
  const HandlerCase rows[] = {
      {.kdl = "root \"/srv/www\"", .block = "root /srv/www\n"},
      {.kdl = "root 5\nroot",
       .warnings = "Directive 'root' was ignored because it is missing a path.\n"
                   "Directive 'root' was ignored because it is missing a path."},
      {.kdl = "etag\ncompressed #false\nprecompressed \"yes\"\ndynamic_compressed #true\n"
              "directory_listing #null\nreplace_last_modified #false",
       .block = "etag true\ncompressed false\nprecompressed true\ndynamic_compressed true\n"
                "directory_listing true\nreplace_last_modified false\n"},
      {.kdl = "mime_type \".wasm\" \"application/wasm\"\nmime_type \".md\"\nmime_type \".x\" 5",
       .block = "mime_type .wasm application/wasm\n"},
      {.kdl = "index \"index.html\" 1 \"index.htm\"\nindex",
       .block = "index index.html index.htm\nindex\n"},
      {.kdl = "file_cache_control \"public, max-age=3600\"\nfile_cache_control 3600",
       .block = "file_cache_control \"public, max-age=3600\"\n"},
  };
  check_cases(rows);
}

TEST(StaticFileHandlers, Cache) {
  // Only #false writes the plain switch, which stays among the plain statements. The limits take
  // integers: 1048576 is kept, "1M" is skipped, and a skipped node alone opens no block.
  const HandlerCase rows[] = {
      // Switching the cache on is the grouped block itself.
      {.kdl = "cache\nroot \"/srv\"", .block = "root /srv\ncache {\n}\n"},
      {.kdl = "cache #false", .block = "cache false\n"},
      {.kdl = "cache_max_entries 1024\ncache_max_response_size \"1M\"\ncache_max_response_size "
              "1048576",
       .block = "cache {\n    max_entries 1024\n    max_response_size 1048576\n}\n"},
      {.kdl = "cache_max_entries \"many\""},
      // The plain switch and the grouped settings are both written.
      {.kdl = "cache_vary \"Accept-Encoding\" \"Accept-Language\"\ncache #false\ncache_ignore\n"
              "cache_ignore \"Set-Cookie\" 5",
       .block = "cache false\ncache {\n    vary Accept-Encoding Accept-Language\n    ignore\n"
                "    ignore Set-Cookie\n}\n"},
  };
  check_cases(rows);
}

TEST(StaticFileHandlers, Replacement) {
  // Replacing once is what a bare statement means, so a block appears only for once=#false; #true
  // and the string "no" both leave it out. Both the search text and the replacement must be
  // strings, otherwise the node writes nothing.
  const HandlerCase rows[] = {
      {.kdl = "replace \"http://old\" \"https://new\"\nreplace \"a\" \"b\" once=#false\n"
              "replace \"a\" \"b\" once=#true\nreplace \"a\" \"b\" once=\"no\"",
       .block = "replace http://old https://new\nreplace a b {\n    once false\n}\nreplace a b\n"
                "replace a b\n"},
      // Only the first `once` counts.
      {.kdl =
           "replace \"a\" \"b\" once=#true once=#false\nreplace \"a\" \"b\" once=#false once=#true",
       .block = "replace a b\nreplace a b {\n    once false\n}\n"},
      {.kdl = "replace \"only-search\"\nreplace 1 \"b\""},
      {.kdl = "replace_filter_types \"text/html\" \"text/css\"\nreplace_filter_types",
       .block = "replace_filter_types text/html text/css\nreplace_filter_types\n"},
  };
  check_cases(rows);
}

}  // namespace
}  // namespace kdl2vessun_test
