#!/usr/bin/env python3
"""Writes a large previous-version KDL configuration of about SIZE megabytes:
a globals block, a few snippets and many host blocks with the directives a
real server configuration uses. With "headers COUNT" instead of a size, one
host block of COUNT header nodes, the shape no cut between top-level blocks
helps with."""

import random
import sys


def host_block(i, rng):
    name = f"site{i}.example.com"
    aliases = f"{name},www.{name}:{rng.choice([80, 8080, 443])}"
    lines = [
        f'{aliases} {{',
        f'    root "/srv/www/site{i}"',
        f'    tls "/etc/ssl/site{i}.pem" "/etc/ssl/site{i}.key"',
        f'    tls_min_version "TLSv1.2"',
        f'    log "/var/log/vessun/site{i}.access.log"',
        '    log_format "{client_ip} - [{timestamp}] \\"{method} {path_and_query} {version}\\" {status_code} {content_length}"',
        f'    log_rotate_size {rng.randint(1, 100) * 1048576}',
        f'    error_log "/var/log/vessun/site{i}.error.log"',
        '    header "X-Served-By" "{server_ip}:{server_port}"',
        '    header_remove "X-Powered-By"',
        '    etag',
        '    compressed',
        f'    index "index.html" "index.htm"',
        f'    timeout {rng.choice([30000, 60000, 120000])}',
        '    use "security"',
        f'    location "/api/" remove_base=#true {{',
        f'        proxy "http://10.0.{i % 256}.{rng.randint(1, 254)}:{rng.randint(3000, 9000)}" limit=10 idle_timeout=30000',
        '        proxy_keepalive',
        '        proxy_request_header "X-Forwarded-Proto" "{scheme}"',
        '        lb_health_check_max_fails 3',
        '    }',
        f'    location "/static" {{',
        f'        root "/srv/static/site{i}"',
        '        file_cache_control "public, max-age=31536000"',
        '    }',
        '    condition "blocked" {',
        f'        is_remote_ip "192.168.{i % 256}.1" "10.{i % 256}.0.1"',
        '        is_regex "{path}" "^/(wp-admin|xmlrpc\\\\.php)" case_insensitive=#true',
        '    }',
        '    if "blocked" {',
        '        status 403 body="Forbidden"',
        '    }',
        f'    rewrite "^/old/(.*)$" "/new/$1" last=#true',
        f'    error_page 404 "/errors/404.html"',
        '}',
    ]
    return "\n".join(lines) + "\n"


PREAMBLE = """globals {
    default_http_port 80
    default_https_port 443
    protocols "h1" "h2" "h3"
    server_administrator_email "admin@example.com"
    auto_tls
    auto_tls_contact "mailto:admin@example.com"
    io_uring #false
}
snippet "security" {
    header "Strict-Transport-Security" "max-age=31536000"
    header "X-Content-Type-Options" "nosniff"
    trust_x_forwarded_for #false
    allow_double_slashes #false
}
"""


def single_block(count, path):
    with open(path, "w", encoding="utf-8") as out:
        out.write("example.com {\n")
        out.writelines(f'    header "X-H{i}" "v{i}"\n' for i in range(count))
        out.write("}\n")


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "headers":
        single_block(int(sys.argv[2]), sys.argv[3])
        return
    if len(sys.argv) != 3:
        sys.exit("usage: generate.py SIZE_MB OUTPUT | generate.py headers COUNT OUTPUT")
    target = float(sys.argv[1]) * 1_000_000
    rng = random.Random(2)
    parts = [PREAMBLE]
    size = len(PREAMBLE)
    i = 0
    while size < target:
        block = host_block(i, rng)
        parts.append(block)
        size += len(block.encode())
        i += 1
    with open(sys.argv[2], "w", encoding="utf-8") as out:
        out.write("".join(parts))


if __name__ == "__main__":
    main()
