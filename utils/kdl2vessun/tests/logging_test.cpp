/*
 * Checks how logging directives are gathered into observability blocks: one for the access log,
 * one for the error log and one for OTLP. A block appears only if a directive names its target, so
 * formats and rotation settings alone give no output. Format settings go to the access and OTLP
 * blocks alike, and the date format acts as state that changes how later formats are written. As
 * elsewhere, the rows hold KDL and expected text for check_cases.
 */
#include <gtest/gtest.h>

#include "handler_cases.hpp"

namespace kdl2vessun_test {
namespace {

TEST(LoggingHandlers, AccessLog) {
  // A log needs a string path, so `log 5` counts as none and its format is dropped as well. Two
  // logs share one block, each with a provider line of its own. Placeholders turn into percent
  // fields, such as {status_code} into %status and {header:Referer} into %{Referer}i; {foo} leaves
  // nothing but the two blanks around it. Rotation values must be integers, so "week" is skipped
  // and 7 is kept.
  const HandlerCase rows[] = {
      {.kdl = "log \"/var/log/access.log\"\nlog_format \"{method} {path}\"",
       .block = "observability {\n    provider file\n    access_log /var/log/access.log\n"
                "    format \"%method %path\"\n}\n"},
      // Without a `log` the settings have no provider and are dropped.
      {.kdl = "log_format \"{method}\"\nlog_rotate_size 10\nlog_json"},
      {.kdl = "log 5\nlog_format \"{method}\""},
      {.kdl = "log \"/a.log\"\nlog \"/b.log\"",
       .block = "observability {\n    provider file\n    access_log /a.log\n    provider file\n"
                "    access_log /b.log\n}\n"},
      // Unknown placeholders vanish; a percent sign stays as written.
      {.kdl =
           "log \"/a.log\"\nlog_format \"{client_ip} {foo} 100% {status_code} {header:Referer}\"",
       .block = "observability {\n    provider file\n    access_log /a.log\n"
                "    format \"%client_ip  100% %status %{Referer}i\"\n}\n"},
      {.kdl =
           "log \"/a.log\"\nlog_rotate_size 10485760\nlog_rotate_keep \"week\"\nlog_rotate_keep 7",
       .block = "observability {\n    provider file\n    access_log /a.log\n"
                "    access_log_rotate_size 10485760\n    access_log_rotate_keep 7\n}\n"},
  };
  check_cases(rows);
}

TEST(LoggingHandlers, DateFormatAppliesToLaterFormatsOnly) {
  // With no date format in force {timestamp} becomes %t; after `log_date_format "%Y"` it becomes
  // %{%Y}t. The second row writes the same format before and after the change to show that earlier
  // lines are not rewritten. A number is no date format and leaves %t. In the last row the snippet
  // sets %H, yet the format after `use` still has %Y.
  const HandlerCase rows[] = {
      {.kdl = "log_date_format \"%d/%b/%Y\"\nlog \"/a.log\"\nlog_format \"[{timestamp}] {method}\"",
       .block = "observability {\n    provider file\n    access_log /a.log\n"
                "    format \"[%{%d/%b/%Y}t] %method\"\n}\n"},
      {.kdl = "log \"/a.log\"\nlog_format \"[{timestamp}]\"\nlog_date_format \"%Y\"\n"
              "log_format \"[{timestamp}]\"",
       .block = "observability {\n    provider file\n    access_log /a.log\n    format \"[%t]\"\n"
                "    format \"[%{%Y}t]\"\n}\n"},
      {.kdl = "log_date_format 5\nlog \"/a.log\"\nlog_format \"{timestamp}\"",
       .block = "observability {\n    provider file\n    access_log /a.log\n    format %t\n}\n"},
      // The date format belongs to one block: it passes neither into a
      // nested block nor out of a snippet.
      {.kdl = "log_date_format \"%Y\"\nif \"c\" {\n    log \"/a.log\"\n    log_format "
              "\"{timestamp}\"\n}\n"
              "use \"hours\"\nlog \"/b.log\"\nlog_format \"{timestamp}\"",
       .block =
           "if c {\n    observability {\n        provider file\n        access_log /a.log\n"
           "        format %t\n    }\n}\n"
           "observability {\n    provider file\n    access_log /b.log\n    format \"%{%Y}t\"\n}\n",
       .prelude = "snippet \"hours\" {\n    log_date_format \"%H\"\n}"},
  };
  check_cases(rows);
}

TEST(LoggingHandlers, ErrorLog) {
  // Rotation settings follow the same rules as for the access log: "big" is dropped, and without
  // an error_log nothing is written. In the last row the three log directives stand in the reverse
  // of their output order, and even the http block, whose timeout is read after them, is printed
  // before them.
  const HandlerCase rows[] = {
      {.kdl = "error_log \"/var/log/error.log\"\nerror_log_rotate_keep 5\nerror_log_rotate_size "
              "\"big\"",
       .block = "observability {\n    provider file\n    error_log /var/log/error.log\n"
                "    error_log_rotate_keep 5\n}\n"},
      {.kdl = "error_log_rotate_keep 5\nerror_log_rotate_size 100"},
      // Access, error and OTLP blocks come last, in that order, whatever the
      // order of the nodes.
      {.kdl = "otlp_traces \"http://otel:4318\"\nerror_log \"/e.log\"\nlog \"/a.log\"\n"
              "timeout 1000\nroot \"/srv\"",
       .block = "root /srv\nhttp {\n    timeout \"1s\"\n}\n"
                "observability {\n    provider file\n    access_log /a.log\n}\n"
                "observability {\n    provider file\n    error_log /e.log\n}\n"
                "observability {\n    provider otlp\n    traces http://otel:4318 {\n    }\n}\n"},
  };
  check_cases(rows);
}

TEST(LoggingHandlers, OpenTelemetry) {
  // A signal needs a string endpoint, so `otlp_logs 5` adds nothing, and options that are not
  // strings, like authorization=5, are left out. Since protocol=1 comes first, the later "grpc" is
  // not used. Lines keep the order of the nodes, so service_name can stand before the provider
  // line, which comes with the first signal. The service name 3 is written as true, while the
  // directive without a value writes no line.
  const HandlerCase rows[] = {
      {.kdl = "otlp_traces \"http://otel:4318\"\notlp_logs \"http://otel:4317\" protocol=\"grpc\" "
              "authorization=\"Bearer abc\"\notlp_metrics \"http://otel:4318\" protocol=\"http\" "
              "authorization=5\notlp_logs 5",
       .block = "observability {\n    provider otlp\n    traces http://otel:4318 {\n    }\n"
                "    logs http://otel:4317 {\n        protocol grpc\n        authorization "
                "\"Bearer abc\"\n"
                "    }\n    metrics http://otel:4318 {\n        protocol http\n    }\n}\n"},
      // Only the first property of a name is looked at.
      {.kdl = "otlp_traces \"http://t\" protocol=1 protocol=\"grpc\"",
       .block = "observability {\n    provider otlp\n    traces http://t {\n    }\n}\n"},
      {.kdl = "otlp_service_name 3\notlp_no_verification #false\notlp_service_name\n"
              "otlp_traces \"http://t\"\notlp_service_name \"edge\"",
       .block =
           "observability {\n    service_name true\n    no_verification false\n    provider otlp\n"
           "    traces http://t {\n    }\n    service_name edge\n}\n"},
      {.kdl = "otlp_service_name \"edge\""},
  };
  check_cases(rows);
}

TEST(LoggingHandlers, FormatsGoToBothAccessAndOtlpBlocks) {
  // One format node is written into both blocks. For log_json, #false does not switch the format
  // off and "c" is ignored; of the properties, a="x" becomes a field and b=1 does not.
  const HandlerCase rows[] = {
      {.kdl = "log \"/a.log\"\notlp_logs \"http://c\"\nlog_format \"{path}\"",
       .block =
           "observability {\n    provider file\n    access_log /a.log\n    format %path\n}\n"
           "observability {\n    provider otlp\n    logs http://c {\n    }\n    format %path\n}\n"},
      // Positional arguments are ignored, false included; only string
      // properties become fields.
      {.kdl = "log \"/a.log\"\notlp_logs \"http://c\"\nlog_json #false a=\"x\" b=1 \"c\"",
       .block = "observability {\n    provider file\n    access_log /a.log\n    format json\n"
                "    field a x\n}\n"
                "observability {\n    provider otlp\n    logs http://c {\n    }\n    format json\n"
                "    field a x\n}\n"},
  };
  check_cases(rows);
}

}  // namespace
}  // namespace kdl2vessun_test
