/*
 * Checks the directives for default ports, HTTP, TCP and runtime settings. Default ports become
 * lines of their own, while the other settings are gathered into http, tcp and runtime blocks. The
 * rows given to check_cases also separate two kinds of bad input: some directives fall back to a
 * default such as false, others stop the translation with an error.
 */
#include <gtest/gtest.h>

#include "handler_cases.hpp"

namespace kdl2vessun_test {
namespace {

TEST(HttpHandlers, DefaultPorts) {
  // Only an integer is taken as a port. The string "80", #false and a missing value all come out
  // as false.
  const HandlerCase rows[] = {
      {.kdl = "default_http_port 8080\ndefault_https_port 8443",
       .block = "default_http_port 8080\ndefault_https_port 8443\n"},
      {.kdl = "default_http_port #false\ndefault_http_port \"80\"\ndefault_https_port",
       .block = "default_http_port false\ndefault_http_port false\ndefault_https_port false\n"},
  };
  check_cases(rows);
}

TEST(HttpHandlers, GroupedSettings) {
  // An integer timeout is in milliseconds and is cut to whole seconds toward zero, so -1500 gives
  // "-1s" and not "-2s"; a string such as "1m" passes unchanged. Repeated settings are all kept,
  // in order. For protocols, strings from arguments and properties are both collected, while the
  // number 2 is dropped and leaves a bare line. Grouped blocks follow the directly written ones,
  // which is why `if c` comes before http although timeout was read first. The last input is 2^64
  // + 1, whose low 64 bits are 1.
  const HandlerCase rows[] = {
      {.kdl = "timeout 30000\ntimeout \"1m\"\ntimeout -1500",
       .block = "http {\n    timeout \"30s\"\n    timeout \"1m\"\n    timeout \"-1s\"\n}\n"},
      {.kdl = "protocols \"h1\" \"h2\" x=\"h3\"\nprotocols 2",
       .block = "http {\n    protocols h1 h2 h3\n    protocols\n}\n"},
      {.kdl =
           "h2_initial_window_size 65535\nh2_max_frame_size 16384\nh2_max_concurrent_streams 100\n"
           "h2_max_header_list_size -1",
       .block = "http {\n    h2_initial_window_size 65535\n    h2_max_frame_size 16384\n"
                "    h2_max_concurrent_streams 100\n    h2_max_header_list_size -1\n}\n"},
      // Without entries these switches are off; any other value means on.
      {.kdl = "protocol_proxy\nprotocol_proxy 1\nh2_enable_connect_protocol #false\n"
              "h2_enable_connect_protocol \"yes\"",
       .block = "http {\n    protocol_proxy false\n    protocol_proxy true\n"
                "    h2_enable_connect_protocol false\n    h2_enable_connect_protocol true\n}\n"},
      {.kdl = "buffer_request 4096\nbuffer_response 0",
       .block = "http {\n    buffer_request 4096\n    buffer_response 0\n}\n"},
      {.kdl = "listen_ip \"192.0.2.1\"\ntcp_send_buffer 65536\ntcp_recv_buffer "
              "131072\nio_uring\nio_uring #true",
       .block = "tcp {\n    listen_ip 192.0.2.1\n    send_buf 65536\n    recv_buf 131072\n}\n"
                "runtime {\n    io_uring false\n    io_uring true\n}\n"},
      // One block per name, in the order of first use; a nested block keeps
      // its own.
      {.kdl = "timeout 1000\nlisten_ip \"0.0.0.0\"\nif \"c\" {\n    tcp_send_buffer 1\n}\n"
              "h2_max_frame_size 16384",
       .block = "if c {\n    tcp {\n        send_buf 1\n    }\n}\n"
                "http {\n    timeout \"1s\"\n    h2_max_frame_size 16384\n}\ntcp {\n    listen_ip "
                "0.0.0.0\n}\n"},
      // Integers are taken as their low 64 bits.
      {.kdl = "buffer_request 18446744073709551617", .block = "http {\n    buffer_request 1\n}\n"},
  };
  check_cases(rows);
}

TEST(HttpHandlers, MissingValuesEndTheTranslation) {
  // A value of the wrong type is treated like a missing one: #true and no value give the same
  // timeout message, and the quoted "16k" fails just as an absent integer does. The two HTTP/2
  // rows share one text that does not name the directive, whereas the TCP buffer messages do name
  // it, so the expected strings differ in that respect.
  const HandlerCase rows[] = {
      {.kdl = "timeout #true", .error = "timeout directive must have timeout duration"},
      {.kdl = "timeout", .error = "timeout directive must have timeout duration"},
      {.kdl = "h2_max_frame_size \"16k\"",
       .error = "HTTP/2 integer directive must have integer value"},
      {.kdl = "h2_initial_window_size",
       .error = "HTTP/2 integer directive must have integer value"},
      {.kdl = "buffer_response 1.5", .error = "Invalid value for buffer size"},
      {.kdl = "listen_ip 127", .error = "listen_ip directive must have a string value"},
      {.kdl = "tcp_send_buffer", .error = "tcp_send_buffer directive must have a buffer size"},
      {.kdl = "tcp_recv_buffer", .error = "tcp_recv_buffer directive must have a buffer size"},
      // Messages collected before the failure are not shown.
      {.kdl = "fooo\nroot 5\ntcp_recv_buffer \"x\"",
       .error = "tcp_recv_buffer directive must have a buffer size"},
      // Inside a nested block the error ends the whole translation too.
      {.kdl = "if \"c\" {\n    timeout #null\n}",
       .error = "timeout directive must have timeout duration"},
  };
  check_cases(rows);
}

}  // namespace
}  // namespace kdl2vessun_test
