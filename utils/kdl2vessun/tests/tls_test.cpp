/*
 * Compares the tls blocks written for certificate, ACME and protocol directives with expected
 * text, through tables given to check_cases. There are two routes into the output: a tls node
 * writes its own block at once, and the other directives add lines to one grouped tls block that
 * follows all plain statements. Both can therefore appear in one result.
 */
#include <gtest/gtest.h>

#include "handler_cases.hpp"

namespace kdl2vessun_test {
namespace {

TEST(TlsHandlers, CertificatePairStandsWhereWritten) {
  // The paths are the entries at positions 0 and 1, and both must be strings. For "/c.pem" 5 the
  // second is a number, so not even the provider line is written.
  const HandlerCase rows[] = {
      {.kdl = R"(tls "/etc/ssl/site.crt" "/etc/ssl/site.key")",
       .block = "tls {\n    provider manual\n    cert /etc/ssl/site.crt\n    key "
                "/etc/ssl/site.key\n}\n"},
      // Properties count as arguments.
      {.kdl = R"(tls cert="/c.pem" key="/k.pem")",
       .block = "tls {\n    provider manual\n    cert /c.pem\n    key /k.pem\n}\n"},
      // Without both paths the block is still written, empty.
      {.kdl = R"(tls "/c.pem")", .block = "tls {\n}\n"},
      {.kdl = R"(tls "/c.pem" 5)", .block = "tls {\n}\n"},
      {.kdl = R"(tls)", .block = "tls {\n}\n"},
      // The grouped settings follow all plain statements.
      {.kdl = "tls_min_version \"TLSv1.2\"\ntls \"/c.pem\" \"/k.pem\"\nroot \"/srv\"",
       .block = "tls {\n    provider manual\n    cert /c.pem\n    key /k.pem\n}\nroot /srv\n"
                "tls {\n    min_version TLSv1.2\n}\n"},
  };
  check_cases(rows);
}

TEST(TlsHandlers, AutomaticCertificates) {
  // Only #false keeps auto_tls from adding its provider line, and repeats are not merged: three
  // nodes give three lines. The directory directives turn #true into the Let's Encrypt production
  // address, #false into the staging one, and pass a string through; a bare auto_tls_directory or
  // a number there writes nothing. Pairs such as eab and save need two strings, and
  // post_obtain_command keeps just its first argument, so "--now" is dropped.
  const HandlerCase rows[] = {
      {.kdl = "auto_tls #false"},
      // Skipped nodes leave no empty grouped block behind.
      {.kdl = "tls_min_version 12\ntls_client_certificate 5\nauto_tls_eab "
              "\"k\"\nauto_tls_directory 5\n"
              "auto_tls_on_demand\nauto_tls_cache 1\nsession_tickets #false"},
      {.kdl = "auto_tls\nauto_tls #true\nauto_tls 1",
       .block = "tls {\n    provider acme\n    provider acme\n    provider acme\n}\n"},
      // Both providers are kept: the immediate block and the grouped one.
      {.kdl = "auto_tls\ntls \"/c.pem\" \"/k.pem\"",
       .block = "tls {\n    provider manual\n    cert /c.pem\n    key /k.pem\n}\n"
                "tls {\n    provider acme\n}\n"},
      {.kdl = "auto_tls_letsencrypt_production #true\n"
              "auto_tls_letsencrypt_production #false\n"
              "auto_tls_letsencrypt_production \"https://ca.example.net/directory\"\n"
              "auto_tls_directory #false\n"
              "auto_tls_directory 5\n"
              "auto_tls_directory",
       .block = "tls {\n"
                "    directory https://acme-v02.api.letsencrypt.org/directory\n"
                "    directory https://acme-staging-v02.api.letsencrypt.org/directory\n"
                "    directory https://ca.example.net/directory\n"
                "    directory https://acme-staging-v02.api.letsencrypt.org/directory\n"
                "}\n"},
      {.kdl = "auto_tls_cache \"/var/cache/acme\"\nauto_tls_challenge \"dns-01\"\n"
              "auto_tls_contact \"ops@example.com\"\nauto_tls_contact 5\n"
              "auto_tls_post_obtain_command \"/usr/bin/reload\" \"--now\"",
       .block =
           "tls {\n    cache /var/cache/acme\n    challenge dns-01\n    contact ops@example.com\n"
           "    post_obtain_command /usr/bin/reload\n}\n"},
      {.kdl = "auto_tls_eab \"key-id\" \"hmac\"\nauto_tls_eab \"key-id\"\nauto_tls_save_data \"a\" "
              "\"b\"\n"
              "auto_tls_save_data \"a\" 2",
       .block = "tls {\n    eab key-id hmac\n    save a b\n}\n"},
      // A flag passes strings and booleans on; other kinds mean true.
      {.kdl = "auto_tls_on_demand 0\nauto_tls_on_demand\n"
              "auto_tls_on_demand_ask \"https://ask.example.com/check\"\n"
              "auto_tls_on_demand_ask_no_verification #false\nauto_tls_no_verification #null\n"
              "auto_tls_profile \"shortlived\"",
       .block = "tls {\n    on_demand true\n    on_demand_ask https://ask.example.com/check\n"
                "    on_demand_ask_no_verification false\n    no_verification true\n"
                "    profile shortlived\n}\n"},
  };
  // A bare auto_tls_on_demand writes nothing, unlike a bare auto_tls or ocsp_stapling; the 0
  // before it is what gives on_demand true.
  check_cases(rows);
}

TEST(TlsHandlers, ProtocolSettings) {
  // The kind of value selects the line for tls_client_certificate: a boolean becomes client_auth,
  // a string becomes client_auth_ca, and a number or no value skips the node. The version, cipher
  // and curve settings accept strings only, so tls_min_version 12 leaves no trace. Each
  // ocsp_stapling or session_tickets node opens a nested block of its own, so repeats stand side
  // by side; session_tickets #false opens none.
  const HandlerCase rows[] = {
      {.kdl = "tls_max_version \"TLSv1.3\"\ntls_cipher_suite \"TLS_AES_128_GCM_SHA256\"\n"
              "tls_ecdh_curve \"x25519\"\ntls_min_version 12",
       .block = "tls {\n    max_version TLSv1.3\n    cipher_suite TLS_AES_128_GCM_SHA256\n"
                "    ecdh_curve x25519\n}\n"},
      {.kdl = "tls_client_certificate #true\ntls_client_certificate \"/ca.pem\"\n"
              "tls_client_certificate 5\ntls_client_certificate",
       .block = "tls {\n    client_auth true\n    client_auth_ca /ca.pem\n}\n"},
      // Never skipped: without a boolean the stapling is on.
      {.kdl = "ocsp_stapling\nocsp_stapling #false\nocsp_stapling \"yes\"",
       .block = "tls {\n    ocsp {\n        enabled true\n    }\n    ocsp {\n        enabled "
                "false\n    }\n"
                "    ocsp {\n        enabled true\n    }\n}\n"},
      {.kdl = "session_tickets #false"},
      {.kdl = "session_tickets #true\nsession_tickets",
       .block = "tls {\n    ticket_keys {\n    }\n    ticket_keys {\n    }\n}\n"},
  };
  check_cases(rows);
}

}  // namespace
}  // namespace kdl2vessun_test
