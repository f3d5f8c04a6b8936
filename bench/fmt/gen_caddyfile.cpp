// Writes a Caddyfile of about the requested size, site blocks with the usual
// directives in uneven layout, as the timing baseline's input:
//   vessun-bench-gen-caddyfile --bytes N --seed S

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

// Each call draws once from rng, so two lines at the same level seldom line up. Level 2 gives two
// tabs, four spaces or nine spaces; the extra space in the last form keeps that width from being a
// multiple of four.
std::string indent(std::mt19937_64& rng, int level) {
  // Mixed tabs and spaces so that the formatter has work on every line.
  switch (rng() % 3) {
    case 0:
      return std::string(static_cast<std::size_t>(level), '\t');
    case 1:
      return std::string(static_cast<std::size_t>(level) * 2, ' ');
    default:
      return std::string(static_cast<std::size_t>(level) * 4 + 1, ' ');
  }
}

void site(std::string& out, std::mt19937_64& rng, std::uint64_t n) {
  const std::string id = std::to_string(n);
  out += "site" + id + ".example.com, www.site" + id + ".example.com {\n";
  out += indent(rng, 1) + "root * /var/www/site" + id + "\n";
  out += indent(rng, 1) + "encode   gzip zstd\n";
  out += indent(rng, 1) + "file_server\n";
  out += indent(rng, 1) + "header {\n";
  out += indent(rng, 2) + "X-Frame-Options   DENY\n";
  out += indent(rng, 2) + "Content-Security-Policy \"default-src 'self'\"\n";
  out += indent(rng, 2) + "-Server\n";
  // Four line feeds leave three empty lines in a row after the header block.
  out += indent(rng, 1) + "}\n\n\n\n";
  out += indent(rng, 1) + "@admin {\n";
  out += indent(rng, 2) + "path /admin/*\n";
  out += indent(rng, 2) + "remote_ip 10." + std::to_string(rng() % 256) + ".0.0/16\n";
  out += indent(rng, 1) + "}\n";
  out += indent(rng, 1) + "handle @admin {\n";
  out += indent(rng, 2) + "respond \"Forbidden\" 403\n";
  out += indent(rng, 1) + "}\n";
  // Both upstreams and the opening brace share one line; the last octets lie between 0 and 249.
  out += indent(rng, 1) + "reverse_proxy /api/* 10.0.0." + std::to_string(rng() % 250) +
         ":8080 10.0.1." + std::to_string(rng() % 250) + ":8080 {\n";
  out += indent(rng, 2) + "lb_policy round_robin\n";
  out += indent(rng, 2) + "health_uri /healthz\n";
  out += indent(rng, 2) + "header_up X-Real-IP {remote_host}\n";
  out += indent(rng, 1) + "}\n";
  out += indent(rng, 1) + "redir /old/* /new/{uri} 301   # moved\n";
  out += indent(rng, 1) + "log {\n";
  out += indent(rng, 2) + "output file /var/log/www/site" + id + ".log\n";
  out += indent(rng, 1) + "}\n";
  out += "}\n\n";
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t bytes = 1000000;
  std::uint64_t seed = 1;
  // Options come as name and value pairs, hence the step of two. A repeated option overrides the
  // earlier one.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--bytes") == 0) {
      bytes = std::strtoull(argv[i + 1], nullptr, 10);
    } else if (std::strcmp(argv[i], "--seed") == 0) {
      seed = std::strtoull(argv[i + 1], nullptr, 10);
    } else {
      std::fprintf(stderr, "usage: %s --bytes N --seed S\n", argv[0]);
      return 2;
    }
  }
  std::mt19937_64 rng(seed);
  std::string out;
  // The size is tested before a block is added, so the last block may pass the target. One block
  // is far shorter than 4096 bytes, so the string need not grow while the loop runs.
  out.reserve(bytes + 4096);
  // Whole blocks only, so every brace is closed. The counter makes the host names differ from
  // block to block, and a size of 0 writes nothing.
  for (std::uint64_t n = 0; out.size() < bytes; ++n) {
    site(out, rng, n);
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
