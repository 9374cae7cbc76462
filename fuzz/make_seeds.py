#!/usr/bin/env python3
"""Writes the seed corpora under fuzz/corpus/. The committed files are the output of this
script; rerun it after changing an input layout (it replaces the generated files only)."""
import gzip
import os
import struct

root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def write(target, name, data):
    d = os.path.join(root, target)
    os.makedirs(d, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8")
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


# Range texts: one text, a comma-separated list, or raw family/address/prefix bytes.
ranges = {
    "v4_net": "142.250.0.0/15",
    "v4_hostbits": "142.250.0.1/15",
    "v4_bare": "1.2.3.4",
    "v4_all": "0.0.0.0/0",
    "v4_netmask": "10.1.2.0/255.255.255.0",
    "v4_hostmask": "10.1.2.0/0.0.0.255",
    "v4_badmask": "10.1.2.0/255.0.255.0",
    "v4_leading_zero": "01.2.3.4",
    "v4_prefix_zeros": "10.0.0.0/0008",
    "v4_prefix_33": "1.2.3.4/33",
    "v4_31": "10.0.0.0/31",
    "v4_30": "10.0.0.4/30",
    "v4_23": "10.0.0.0/23",
    "v4_14": "10.0.0.0/14",
    "two_slashes": "1.2.3.4//32",
    "blank_front": " 1.2.3.4",
    "blank_back": "1.2.3.4/24 ",
    "ideographic_space": "1.2.3.0/24\u3000",
    "empty": "",
    "v6_all": "::/0",
    "v6_google": "2404:6800:4008::/48",
    "v6_full": "2001:0db8:0000:0000:0000:ff00:0042:8329",
    "v6_mapped": "::ffff:192.0.2.128",
    "v6_mapped_net": "::ffff:0:0/96",
    "v6_compat": "::192.0.2.128",
    "v6_tail": "1:2:3:4:5:6:1.2.3.4",
    "v6_two_gaps": "1::2::3",
    "v6_ties": "1:0:0:1:0:0:0:1",
    "v6_single_zero": "1:0:2:3:4:5:6:7",
    "v6_trailing_gap": "1:2:3:4:5:6:7::",
    "v6_zone": "fe80::1%eth0",
    "v6_127": "2001:db8::/127",
    "v6_120": "2001:db8::100/120",
    "v6_112": "2001:db8::/112",
    "v6_upper": "2001:DB8::/32",
    "v6_five_digits": "12345::",
    "list_mixed": "10.0.0.0/30,2001:db8::/126,10.0.0.4/31",
    "list_repeat": "10.0.0.0/29,10.0.0.0/29",
    "list_large": "10.0.0.0/30,2001:db8::/64,10.0.0.0/8",
    "list_bad_item": "10.0.0.0/30,x,::1",
}
for name, text in ranges.items():
    write("range", name, text)
write("range", "raw_v4", bytes([0]) + bytes(12) + bytes([192, 168, 7, 0]) + bytes([24]))
write("range", "raw_v6", bytes([1]) + bytes.fromhex("20010db8000000000000000000000000") + bytes([56]))
write("range", "raw_v6_mapped", bytes([1]) + bytes.fromhex("00000000000000000000ffff01020304") + bytes([128]))
write("range", "raw_v6_all", bytes([1]) + bytes(16) + bytes([0]))


# Lists. Byte 0: bits 0-1 kind (0 import, 1 drop, 2 body, 3 gzip made by the target),
# bits 2-3 locale for files (0 system, 1 US-ASCII, 2 ISO-8859-1, 3 GB18030), bit 2 gzip for bodies.
def file_seed(kind, locale, data):
    return bytes([kind | (locale << 2)]) + data


def body_seed(gz, cap, data):
    return bytes([2 | (4 if gz else 0)]) + struct.pack(">H", cap) + data


def gzip_seed(shape, cap, data):
    return bytes([3, shape]) + struct.pack(">H", cap) + data


LIST = b"142.250.0.1\n142.250.0.2\r\n2404:6800::1\r\n\n  10.0.0.1\t\n10.0.0.1"
BOM = b"\xef\xbb\xbf"
files = {
    "import_lf": file_seed(0, 0, LIST),
    "import_cr_only": file_seed(0, 0, b"1.1.1.1\r2.2.2.2\r"),
    "import_bom_utf8": file_seed(0, 0, BOM + LIST),
    "import_bom_ascii": file_seed(0, 1, BOM + LIST),
    "import_utf8_in_ascii": file_seed(0, 1, "1.1.1.1 # \u4e2d\u6587\n".encode()),
    "import_latin1": file_seed(0, 2, b"1.1.1.1 \xe9\xff\n"),
    "import_gb18030": file_seed(0, 3, "1.1.1.1 \u4e2d\u6587\n".encode("gb18030")),
    "import_gb18030_bad": file_seed(0, 3, b"1.1.1.1 \x81\n"),
    "import_invalid_everywhere": file_seed(0, 1, b"1.1.1.1\n\xff\xfe\n"),
    "import_overlong": file_seed(0, 0, b"\xc0\xaf\n"),
    "import_surrogate": file_seed(0, 0, b"\xed\xa0\x80\n"),
    "import_empty": file_seed(0, 0, b""),
    "drop_utf8_in_ascii": file_seed(1, 1, "1.1.1.1 \u4e2d\n".encode()),
    "drop_url": file_seed(1, 0, b"file:///tmp/ips%20list.txt\r\n"),
    "drop_two_urls": file_seed(1, 0, b"file:///a.txt\nfile:///b.txt"),
    "body_plain": body_seed(False, 0, LIST),
    "body_bom": body_seed(False, 0, BOM + LIST),
    "body_bad_utf8": body_seed(False, 0, b"1.1.1.1\n\xc3\x28\n"),
    "body_over_cap": body_seed(False, 16, LIST),
    "body_gzip": body_seed(True, 0, gzip.compress(LIST, mtime=0)),
    "body_gzip_two_members": body_seed(True, 0, gzip.compress(LIST[:20], mtime=0) + gzip.compress(LIST[20:], mtime=0)),
    "body_gzip_zero_pad": body_seed(True, 0, gzip.compress(LIST, mtime=0) + bytes(8)),
    "body_gzip_junk": body_seed(True, 0, gzip.compress(LIST, mtime=0) + b"junk"),
    "body_gzip_truncated": body_seed(True, 0, gzip.compress(LIST, mtime=0)[:-3]),
    "body_gzip_bomb_small_cap": body_seed(True, 4096, gzip.compress(b"1.1.1.1\n" * 2048, mtime=0)),
    "body_gzip_raw_text": body_seed(True, 0, LIST),
    "body_gzip_corrupt_second": body_seed(True, 0, gzip.compress(LIST, mtime=0) + gzip.compress(b"x" * 300, mtime=0)[:30] + b"\x00" * 4),
    "gzip_one": gzip_seed(0, 0, LIST),
    "gzip_three_pad": gzip_seed(2 | 4 | 0x30, 0, LIST),
    "gzip_junk": gzip_seed(1 | 8 | 0x80, 0, LIST),
    "gzip_cap_exact": gzip_seed(0, len(LIST), LIST),
    "gzip_cap_one_short": gzip_seed(0, len(LIST) - 1, LIST),
}
for name, data in files.items():
    write("lists", name, data)


# Probe. Byte 0: bits 0-2 address (0 127.0.0.1, 1 ::1, 2 ::ffff:127.0.0.1, 3 "127.0.0.1 ",
# 4 localhost, 5 empty, 6 [::1], 7 127.1), bits 3-4 template start (0 http://{}:port,
# 1 no placeholder, 2 HTTP://{}:port, 3 two placeholders), bit 5 fuzzed host, bit 6 head
# built by the target; byte 1 tail length, byte 2 host length, byte 3 padding KiB.
def probe_seed(address=0, start=0, host=None, built=False, tail=b"/translate_a/element.js", pad=0, rest=b""):
    flags = address | (start << 3) | (0x20 if host is not None else 0) | (0x40 if built else 0)
    host = host or b""
    return bytes([flags, len(tail), len(host), pad]) + tail + host + rest


OK = b"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"
probes = {
    "ok": probe_seed(rest=OK),
    "ok_v6": probe_seed(address=1, rest=OK),
    "ok_mapped": probe_seed(address=2, rest=OK),
    "redirect": probe_seed(rest=b"HTTP/1.1 302 Found\r\nLocation: http://example.test/\r\n\r\n"),
    "not_found": probe_seed(rest=b"HTTP/1.1 404 Not Found\r\n\r\n"),
    "unavailable_utf8_reason": probe_seed(rest="HTTP/1.1 503 \u670d\u52a1\u4e0d\u53ef\u7528\r\n\r\n".encode()),
    "http10": probe_seed(rest=b"HTTP/1.0 200 OK\r\n\r\n"),
    "http2_line": probe_seed(rest=b"HTTP/2 200\r\n\r\n"),
    "not_http": probe_seed(rest=b"SSH-2.0-OpenSSH_9.2\r\n"),
    "early_close": probe_seed(rest=b"HTTP/1.1 200 OK\r\nServer: x\r\n"),
    "nothing": probe_seed(rest=b""),
    "bare_lf": probe_seed(rest=b"HTTP/1.1 200 OK\nA: b\n\n"),
    "continue_then_404": probe_seed(rest=b"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 404 Not Found\r\n\r\n"),
    "early_hints": probe_seed(rest=b"HTTP/1.1 103 Early Hints\r\nLink: </a.css>\r\n\r\nHTTP/1.1 503 x\r\n\r\n"),
    "folded_header": probe_seed(rest=b"HTTP/1.1 200 OK\r\nA: b\r\n c\r\n\r\n"),
    "bad_status": probe_seed(rest=b"HTTP/1.1 2000 OK\r\n\r\n"),
    "head_at_limit": probe_seed(built=True, pad=63, rest=b"200\nOK"),
    "head_over_limit": probe_seed(built=True, pad=64, rest=b"200\nOK"),
    "raw_over_limit": probe_seed(pad=70, rest=OK),
    "built_headers": probe_seed(built=True, rest=b"418\nI'm a teapot\nServer: x\nVary: a"),
    "query_tail": probe_seed(tail=b"?q=1&r=\r\nX-Injected: 1", rest=OK),
    "fragment_tail": probe_seed(tail=b"#frag/ment", rest=OK),
    "tail_spaces_utf8": probe_seed(tail="/a b/\u4e2d\u6587\t%zz".encode(), rest=OK),
    "no_placeholder": probe_seed(start=1, tail=b"/fixed", rest=OK),
    "placeholder_in_path": probe_seed(start=1, address=1, tail=b"/x/{}/y", rest=OK),
    "upper_scheme": probe_seed(start=2, rest=OK),
    "two_placeholders": probe_seed(start=3, rest=OK),
    "stray_brace": probe_seed(tail=b"/a}b", rest=OK),
    "address_with_blank": probe_seed(address=3, rest=OK),
    "address_name": probe_seed(address=4, rest=OK),
    "address_empty": probe_seed(address=5, rest=OK),
    "address_bracketed": probe_seed(address=6, rest=OK),
    "address_short_form": probe_seed(address=7, rest=OK),
    "host_idn": probe_seed(host="b\u00fccher.example".encode(), rest=OK),
    "host_crlf": probe_seed(host=b"example.test\r\nX-Injected: 1", rest=OK),
    "host_ipv4": probe_seed(host=b"127.0.0.1", rest=OK),
    "host_ipv6": probe_seed(host=b"::1", rest=OK),
    "host_ipv6_scope_crlf": probe_seed(host=b"::1%\r\nX-Injected: 1", rest=OK),
    "host_nul": probe_seed(host=b"127.0.0.1\x00\r\nX-Injected: 1", rest=OK),
    "host_empty": probe_seed(host=b"", rest=OK),
    "host_blank": probe_seed(host=b" example.test", rest=OK),
    "host_underscore": probe_seed(host=b"a_b.example", rest=OK),
}
for name, data in probes.items():
    write("probe", name, data)


# Hosts. Header: flags (bits 0-1 locale, 2 symlink, 3 hard link, 4 stale temp, 5-7 address:
# 0 142.250.4.90, 1 10.0.0.1, 2 2404:6800:4008:c07::5a, 3 ::1, 4 ::ffff:1.2.3.4, 5 0.0.0.0,
# 6 FE80::1, 7 fuzzed), fault 1 (step+1 | error<<4, after), fault 2, host choice (bit 7
# fuzzed, else word index), host length, address length.
STEP = {"Append": 1, "TempWrite": 2, "TempSync": 3, "Rename": 4, "InPlaceWrite": 5, "Open": 6,
        "TempCreate": 7, "Extend": 8, "Truncate": 9, "Sync": 10}
ERR = {"EIO": 0, "ENOSPC": 1, "EACCES": 2, "EPERM": 3}


def hosts_seed(text, host=None, word=0, address=0, locale=0, symlink=False, hardlink=False, stale=False,
               faults=(), ip=None):
    if ip is not None:
        address = 7
    flags = locale | (4 if symlink else 0) | (8 if hardlink else 0) | (16 if stale else 0) | (address << 5)
    f = [0, 0, 0, 0]
    for i, (step, err, after) in enumerate(faults):
        f[2 * i] = STEP[step] | (ERR[err] << 4)
        f[2 * i + 1] = after
    host_b = host.encode() if isinstance(host, str) else (host or b"")
    ip_b = ip.encode() if isinstance(ip, str) else (ip or b"")
    sel = 0x80 if host is not None else word
    if isinstance(text, str):
        text = text.encode()
    return bytes([flags] + f + [sel, len(host_b), len(ip_b)]) + host_b + ip_b + text


H = "translate.googleapis.com"
BASE = "127.0.0.1 localhost\n::1 localhost ip6-localhost\n# 1.2.3.4 " + H + "\n"
hosts = {
    "append_after_lf": hosts_seed(BASE, host=H),
    "append_no_final_lf": hosts_seed(BASE.rstrip("\n"), host=H),
    "append_empty": hosts_seed("", host=H),
    "replace_only": hosts_seed(BASE + "1.1.1.1 " + H + " # old\n", host=H),
    "replace_last_of_two": hosts_seed(BASE + "1.1.1.1 " + H + "\n2.2.2.2\t" + H, host=H),
    "shared_line": hosts_seed(BASE + "1.1.1.1 a.example " + H + "  b.example # c\n", host=H),
    "shared_no_lf": hosts_seed("1.1.1.1 " + H + " x", host=H),
    "longer_name_only": hosts_seed("1.1.1.1 www." + H + "\n", host=H),
    "address_field_same": hosts_seed(H + " " + H + "\n", host=H),
    "hash_in_word": hosts_seed("1.1.1.1 " + H + "#c\n", host=H),
    "crlf_rewrite": hosts_seed("127.0.0.1 localhost\r\n1.1.1.1 " + H + "\r\n", host=H),
    "lone_cr": hosts_seed("127.0.0.1 localhost\r1.1.1.1 " + H + "\r", host=H),
    "vtab_ff": hosts_seed("1.1.1.1\v" + H + "\f\n", host=H),
    "word_choice": hosts_seed(BASE, word=3),
    "v6_address": hosts_seed(BASE, host=H, address=2),
    "bom_utf8": hosts_seed(b"\xef\xbb\xbf" + BASE.encode(), host=H),
    "utf8_in_ascii_locale": hosts_seed(("1.1.1.1 b\u00fccher.example\n").encode(), host="b\u00fccher.example", locale=1),
    "unencodable_in_ascii": hosts_seed(BASE, host="b\u00fccher.example", locale=1),
    "latin1": hosts_seed(b"1.1.1.1 caf\xe9.example\n", word=1, locale=2),
    "gb18030": hosts_seed(("# \u4e2d\u6587\n1.1.1.1 " + H + "\n").encode("gb18030"), host=H, locale=3),
    "undecodable": hosts_seed(b"1.1.1.1 x\n\xff\xfe\n", host=H, locale=1),
    "bad_host_blank": hosts_seed(BASE, host="a b"),
    "bad_host_hash": hosts_seed(BASE, host="a#b"),
    "bad_host_control": hosts_seed(BASE, host="a\x01b"),
    "bad_address": hosts_seed(BASE, host=H, ip="1.2.3.04"),
    "bad_address_newline": hosts_seed(BASE, host=H, ip="1.2.3.4\n5.6.7.8 evil"),
    "symlink_replace": hosts_seed(BASE + "1.1.1.1 " + H + "\n", host=H, symlink=True),
    "hardlink_replace": hosts_seed(BASE + "1.1.1.1 " + H + "\n", host=H, hardlink=True),
    "hardlink_shrink": hosts_seed(BASE + "1.1.1.1 " + H + " # a long comment that goes away\n", host=H, hardlink=True),
    "stale_temp": hosts_seed(BASE + "1.1.1.1 " + H + "\n", host=H, stale=True),
    "stale_temp_refused_open": hosts_seed(BASE, host=H, stale=True, faults=[("Open", "EACCES", 0)]),
    "fault_append": hosts_seed(BASE, host=H, faults=[("Append", "ENOSPC", 3)]),
    "fault_extend": hosts_seed(BASE, host=H, faults=[("Extend", "EIO", 0)]),
    "fault_temp_write": hosts_seed(BASE + "1.1.1.1 " + H + "\n", host=H, faults=[("TempWrite", "ENOSPC", 10)]),
    "fault_temp_sync": hosts_seed(BASE + "1.1.1.1 " + H + "\n", host=H, faults=[("TempSync", "EIO", 0)]),
    "fault_rename_then_inplace": hosts_seed(BASE + "1.1.1.1 " + H + "\n", host=H,
                                            faults=[("Rename", "EPERM", 0), ("InPlaceWrite", "EIO", 5)]),
    "fault_temp_create_truncate": hosts_seed(BASE + "1.1.1.1 " + H + " # gone\n", host=H,
                                             faults=[("TempCreate", "EACCES", 0), ("Truncate", "EIO", 0)]),
    "fault_sync": hosts_seed(BASE + "1.1.1.1 " + H + "\n", host=H, hardlink=True, faults=[("Sync", "EIO", 0)]),
}
for name, data in hosts.items():
    write("hosts", name, data)
