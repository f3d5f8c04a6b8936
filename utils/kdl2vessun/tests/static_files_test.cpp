/*
 * Runs KDL sources for file serving, caching and text replacement through the translator and
 * compares the written text by way of `check_cases`. Plain directives become statements in source
 * order, while the `cache_` settings gather in one block at the end. Wrong kinds of values are
 * dropped, and among these rows only `root` warns about it.
 */
#include <gtest/gtest.h>

#include "handler_cases.hpp"

namespace kdl2vessun_test {
namespace {

// Each faulty `root` node gives its own warning. For the switches only #false means false, so
// "yes" and #null both become true. `mime_type` needs two strings; `index` keeps whatever strings
// it has and is written even with none.
TEST(StaticFileHandlers, FileServing) {
  const HandlerCase rows[] = {
      {"root \"/srv/www\"", "root /srv/www\n"},
      {"root 5\nroot", "", "",
       "Directive 'root' was ignored because it is missing a path.\n"
       "Directive 'root' was ignored because it is missing a path."},
      {"etag\ncompressed #false\nprecompressed \"yes\"\ndynamic_compressed #true\n"
       "directory_listing #null\nreplace_last_modified #false",
       "etag true\ncompressed false\nprecompressed true\ndynamic_compressed true\n"
       "directory_listing true\nreplace_last_modified false\n"},
      {"mime_type \".wasm\" \"application/wasm\"\nmime_type \".md\"\nmime_type \".x\" 5",
       "mime_type .wasm application/wasm\n"},
      {"index \"index.html\" 1 \"index.htm\"\nindex", "index index.html index.htm\nindex\n"},
      {"file_cache_control \"public, max-age=3600\"\nfile_cache_control 3600",
       "file_cache_control \"public, max-age=3600\"\n"},
  };
  check_cases(rows);
}

// `cache #false` is a plain statement, so it precedes the grouped block even when its node comes
// after `cache_vary`. A size given as "1M" is skipped, since only integers are taken.
TEST(StaticFileHandlers, Cache) {
  const HandlerCase rows[] = {
      // Switching the cache on is the grouped block itself.
      {"cache\nroot \"/srv\"", "root /srv\ncache {\n}\n"},
      {"cache #false", "cache false\n"},
      {"cache_max_entries 1024\ncache_max_response_size \"1M\"\ncache_max_response_size 1048576",
       "cache {\n    max_entries 1024\n    max_response_size 1048576\n}\n"},
      {"cache_max_entries \"many\"", ""},
      // The plain switch and the grouped settings are both written.
      {"cache_vary \"Accept-Encoding\" \"Accept-Language\"\ncache #false\ncache_ignore\n"
       "cache_ignore \"Set-Cookie\" 5",
       "cache false\ncache {\n    vary Accept-Encoding Accept-Language\n    ignore\n"
       "    ignore Set-Cookie\n}\n"},
  };
  check_cases(rows);
}

// The `once` block appears only for an explicit #false; #true and "no" leave the statement bare.
// Both texts must be strings, or the node is dropped.
TEST(StaticFileHandlers, Replacement) {
  const HandlerCase rows[] = {
      {"replace \"http://old\" \"https://new\"\nreplace \"a\" \"b\" once=#false\n"
       "replace \"a\" \"b\" once=#true\nreplace \"a\" \"b\" once=\"no\"",
       "replace http://old https://new\nreplace a b {\n    once false\n}\nreplace a b\n"
       "replace a b\n"},
      // Only the first `once` counts.
      {"replace \"a\" \"b\" once=#true once=#false\nreplace \"a\" \"b\" once=#false once=#true",
       "replace a b\nreplace a b {\n    once false\n}\n"},
      {"replace \"only-search\"\nreplace 1 \"b\"", ""},
      {"replace_filter_types \"text/html\" \"text/css\"\nreplace_filter_types",
       "replace_filter_types text/html text/css\nreplace_filter_types\n"},
  };
  check_cases(rows);
}

}  // namespace
}  // namespace kdl2vessun_test
