# SPDX-License-Identifier: GPL-3.0-or-later
"""The real quillpost-host read and written by Python's standard nntplib (and raw
sockets where the bytes themselves are the point). Every connection goes to
loopback; every wait is bounded.

    python3 nntp_client_test.py QUILLPOST_HOST_BINARY
"""

import email
import email.policy
import hashlib
import os
import select
import shutil
import socket
import sqlite3
import ssl
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import warnings

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    import nntplib

HOST_BINARY = None
PASSWORD = "a long test passphrase"
GROUP = "quillpost.articles"
RECORD = struct.Struct("<hdhhhhhhhi16s40s30s13s")


def record(topic, restrict_by_class=True, restriction="", show_cs=True, show_aa=True, days=30):
    flag = lambda b: -1 if b else 0
    pad = lambda text, n: text.encode("cp1252")[:n].ljust(n, b" ")
    return RECORD.pack(0, 0.0, -1, flag(restrict_by_class), 0, flag(show_cs), flag(show_aa), 0,
                       days, 0xFFFFFF, pad(restriction, 16), pad(topic, 40), pad("", 30),
                       pad("", 13))


class Host:
    """A host in a temporary directory with the accounts sysop, editor and reader."""

    def __init__(self, settings=()):
        self.dir = tempfile.mkdtemp(prefix="nntp-client-")
        self.data = os.path.join(self.dir, "data")
        init = self.run("init")
        self.fingerprint = init.split("TLS certificate ")[1].split()[0]
        for kind, name in (("class", "STAFF"), ("class", "MEMBERS"), ("class", "GUESTS"),
                           ("key", "NEWS")):
            self.run(kind, "add", name)
        for name, flags in (("sysop", ["--sysop", "--editor", "--class", "STAFF"]),
                            ("editor", ["--editor", "--class", "MEMBERS", "--key", "NEWS"]),
                            ("reader", ["--class", "GUESTS", "--key", "NEWS"])):
            self.run("user", "add", name, *flags)
            self.run("user", "passwd", name, input=PASSWORD + "\n")
        with open(os.path.join(self.data, "host.conf"), "a") as conf:
            for line in settings:
                conf.write(line + "\n")
        self.process = subprocess.Popen(
            [HOST_BINARY, "serve", "--data", self.data, "--nntp", "127.0.0.1:0", "--nntps",
             "127.0.0.1:0"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.plain_port = self.tls_port = None
        output = b""
        deadline = time.monotonic() + 20
        while (self.plain_port is None or self.tls_port is None) and time.monotonic() < deadline:
            ready, _, _ = select.select([self.process.stdout], [], [], 1)
            if not ready:
                continue
            chunk = os.read(self.process.stdout.fileno(), 4096)
            if not chunk:
                break
            output += chunk
            for line in output.decode().splitlines():
                if "NNTP on " in line:
                    port = int(line.split("NNTP on ")[1].split()[0].rsplit(":", 1)[1])
                    if "(TLS)" in line:
                        self.tls_port = port
                    else:
                        self.plain_port = port
        if self.plain_port is None or self.tls_port is None:
            self.stop()
            raise RuntimeError("the host did not start its NNTP listeners: " + output.decode())

    def run(self, *args, input=None, binary=False):
        # Never the runner's terminal: there user add and user passwd would ask.
        source = {"input": input} if input is not None else {"stdin": subprocess.DEVNULL}
        done = subprocess.run([HOST_BINARY, *args, "--data", self.data], **source,
                              capture_output=True, text=not binary, timeout=60)
        if done.returncode != 0:
            raise RuntimeError(f"quillpost-host {' '.join(args)}: {done.stderr}")
        return done.stdout

    def call(self, account, command, data=None, text=False, record_size=None):
        """`call` through the host's own protocol; data goes as a record or a text."""
        args = ["call", "--as", account]
        path = None
        if data is not None:
            path = os.path.join(self.dir, "call-data")
            with open(path, "wb") as f:
                f.write(data)
            args += ["--data-file", path] + (["--text-data"] if text else [])
        if record_size is not None:
            args += ["--record", str(record_size)]
        out = self.run(*args, command, binary=True)
        return out[:-1] if out.endswith(b"\n") else out  # call's own line end

    def add_article(self, author, rec, plain_text):
        reply = self.call(author, "sau:newarticle", rec).decode()
        assert reply.startswith("Article added"), reply
        number = int(reply[14:22])
        # As the program sends it: the text, a blank and code 236.
        self.call(author, f"sau:newarticletext {number}",
                  plain_text.encode("cp1252") + b" \xec", text=True)
        return number

    def age(self, number, days):
        """Moves the posting time back, behind the host's back, as time would."""
        with sqlite3.connect(os.path.join(self.data, "quillpost.db")) as db:
            db.execute("UPDATE articles SET posted_at = posted_at - ?, "
                       "expires_at = expires_at - ? WHERE number = ?", (days, days, number))

    def nntp(self, account=None):
        client = nntplib.NNTP("127.0.0.1", self.plain_port, readermode=False, timeout=30)
        if account:
            client.login(account, PASSWORD, usenetrc=False)
        return client

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()
        shutil.rmtree(self.dir, ignore_errors=True)


def reply_code(error):
    return error.response[:3]


def raw_session(host, account=None):
    """A plain socket, greeted and optionally signed in; returns (socket, file)."""
    s = socket.create_connection(("127.0.0.1", host.plain_port), timeout=30)
    f = s.makefile("rb")
    assert f.readline().startswith(b"200")
    if account:
        s.sendall(f"AUTHINFO USER {account}\r\n".encode())
        assert f.readline().startswith(b"381")
        s.sendall(f"AUTHINFO PASS {PASSWORD}\r\n".encode())
        assert f.readline().startswith(b"281")
    return s, f


def read_block(f):
    """The raw bytes of a multi-line block up to and including its final dot line."""
    data = b""
    while not data.endswith(b"\r\n.\r\n"):
        line = f.readline()
        if not line:
            raise AssertionError("the connection ended inside a block")
        data += line
    return data


class ReadingAndPosting(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.host = Host()
        h = cls.host
        cls.open = h.add_article("sysop", record("For everyone"), "Open to all\r\n")
        cls.members = h.add_article("sysop", record("Members only", restriction="MEMBERS"), "m")
        cls.news = h.add_article("sysop", record("News key", False, "NEWS"), "n")
        cls.staff = h.add_article("sysop", record("Staff only", restriction="STAFF"), "s")
        cls.not_aa = h.add_article("sysop", record("Graphical users only", show_aa=False), "c")
        cls.expired = h.add_article("sysop", record("Expired", days=1), "e")
        h.age(cls.expired, 40)
        cls.dotted = h.add_article("editor", record("Dots and line ends"),
                                   ".starts with a dot\n..two dots\r\nend\n")

    @classmethod
    def tearDownClass(cls):
        cls.host.stop()

    def subjects_seen_by(self, account):
        with self.host.nntp(account) as client:
            _, count, first, last, _ = client.group(GROUP)
            _, overviews = client.over((first, last))
            self.assertEqual(count, len(overviews))
            # Only the articles made here: the posting test adds its own.
            return {number: nntplib.decode_header(fields["subject"])
                    for number, fields in overviews if number <= self.dotted}

    def test_each_role_sees_what_the_host_lists_for_it(self):
        common = {self.open: "For everyone", self.dotted: "Dots and line ends"}
        cases = {
            "reader": {self.news: "News key"},
            "editor": {self.members: "Members only", self.news: "News key"},
            "sysop": {self.members: "Members only", self.news: "News key",
                      self.staff: "Staff only"},
        }
        for account, extra in cases.items():
            with self.subTest(account=account):
                seen = self.subjects_seen_by(account)
                self.assertEqual(seen, {**common, **extra})
        with self.host.nntp("reader") as client:
            client.group(GROUP)
            for hidden in (self.members, self.staff, self.not_aa, self.expired):
                with self.assertRaises(nntplib.NNTPTemporaryError) as refused:
                    client.article(hidden)
                self.assertEqual(reply_code(refused.exception), "423")

    def test_sign_in_refusals(self):
        client = self.host.nntp()
        with self.assertRaises(nntplib.NNTPTemporaryError) as before:
            client.group(GROUP)
        self.assertEqual(reply_code(before.exception), "480")
        for user, password in (("reader", "wrong"), ("nobody", PASSWORD)):
            with self.subTest(user=user):
                with self.assertRaises(nntplib.NNTPError) as refused:
                    client.login(user, password, usenetrc=False)
                self.assertEqual(reply_code(refused.exception), "481")
        client.quit()

    def test_an_article_from_quillpost_reads_dot_stuffed_with_crlf(self):
        s, f = raw_session(self.host, "reader")
        with s:
            s.sendall(f"GROUP {GROUP}\r\nARTICLE {self.dotted}\r\n".encode())
            self.assertTrue(f.readline().startswith(b"211"))
            status = f.readline()
            self.assertTrue(status.startswith(f"220 {self.dotted} <".encode()), status)
            raw = read_block(f)
        self.assertNotIn(b"\n", raw.replace(b"\r\n", b""), "every line ends in CRLF")
        head, body = raw.split(b"\r\n\r\n", 1)
        self.assertIn(b"Content-Type: text/plain; charset=UTF-8", head)
        self.assertIn(b"From: editor <editor@", head)
        self.assertEqual(body, b"..starts with a dot\r\n...two dots\r\nend\r\n.\r\n")
        with self.host.nntp("reader") as client:
            client.group(GROUP)
            _, info = client.body(self.dotted)
            self.assertEqual(info.lines, [b".starts with a dot", b"..two dots", b"end"])

    def test_an_editor_posts_and_quillpost_shows_it_as_plain_text(self):
        with self.host.nntp("reader") as reader:
            with self.assertRaises(nntplib.NNTPTemporaryError) as refused:
                reader.post([b"Newsgroups: " + GROUP.encode(), b"Subject: no", b"", b"x"])
            self.assertEqual(reply_code(refused.exception), "440")
        article = [b"From: someone@example.org", b"Newsgroups: " + GROUP.encode(),
                   "Subject: Gr\u00fc\u00dfe per newsreader".encode(), b"",
                   b".a line with a dot", "sch\u00f6n".encode()]
        with self.host.nntp("editor") as editor:
            self.assertTrue(editor.post(article).startswith("240"))
            _, _, _, last, _ = editor.group(GROUP)
            _, overview = editor.over((last, last))
            self.assertEqual(nntplib.decode_header(overview[0][1]["subject"]), "Gr\u00fc\u00dfe per newsreader")
        number = overview[0][0]
        rec = RECORD.unpack(bytes.fromhex(
            self.host.call("reader", f"sau:articlehead {number}", record_size=127).decode()))
        self.assertEqual(rec[7], 0, "HasText: a plain-text article")
        self.assertEqual((rec[5], rec[6]), (-1, -1), "shown to C/S and A/A users")
        self.assertEqual(rec[11].rstrip(b" ").decode("cp1252"), "Gr\u00fc\u00dfe per newsreader")
        self.assertEqual(rec[12].rstrip(b" "), b"editor")
        text = self.host.call("reader", f"sau:articletext {number}")
        self.assertEqual(text.decode("utf-8"), ".a line with a dot\r\nsch\u00f6n\r\n")

    def test_hdr_and_list_headers_answer_as_rfc3977_asks(self):
        with self.host.nntp("reader") as client:
            self.assertIn("HEADERS", client.getcapabilities()["LIST"])
            _, fields = client._longcmdstring("LIST HEADERS")
            self.assertEqual(fields, [":", ":bytes", ":lines"])
            _, _, first, last, _ = client.group(GROUP)
            _, overview = client.over((first, last))
            _, subjects = client.xhdr("Subject", f"{first}-")
            _, lines = client.xhdr(":lines", f"{first}-")
        self.assertEqual([(n, s) for n, s in subjects],
                         [(str(n), fields["subject"]) for n, fields in overview])
        self.assertEqual([(n, s) for n, s in lines],
                         [(str(n), fields[":lines"]) for n, fields in overview])

    def test_a_post_in_any_charset_is_decoded_and_one_not_known_refused(self):
        text = "5 \u20ac, \u0160koda \u0153uvre"
        article = [b"Newsgroups: " + GROUP.encode(), b"Subject: =?ISO-8859-15?Q?5_=A4?=",
                   b"Content-Type: text/plain; charset=ISO-8859-15",
                   b"Content-Transfer-Encoding: 8bit", b"", text.encode("iso-8859-15")]
        with self.host.nntp("editor") as editor:
            self.assertTrue(editor.post(article).startswith("240"))
            _, _, _, last, _ = editor.group(GROUP)
            _, overview = editor.over((last, last))
            self.assertEqual(nntplib.decode_header(overview[0][1]["subject"]), "5 \u20ac")
            unknown = [line.replace(b"ISO-8859-15", b"x-unheard-of") for line in article]
            with self.assertRaises(nntplib.NNTPTemporaryError) as refused:
                editor.post(unknown)
            self.assertEqual(reply_code(refused.exception), "441")
        stored = self.host.call("reader", f"sau:articletext {overview[0][0]}")
        self.assertEqual(stored.decode("utf-8"), text + "\r\n")

    def test_a_line_over_the_message_limit_reads_back_whole(self):
        long_line = "Gr\u00fc\u00dfe = 5 \u20ac " + "word " * 300 + "end"
        text = long_line + "\r\n.short line\r\n"
        number = self.host.add_article("sysop", record("Long line"), text)
        with self.host.nntp("reader") as client:
            client.group(GROUP)
            _, info = client.article(number)
            _, overview = client.over((number, number))
        raw = b"\r\n".join(info.lines) + b"\r\n"
        for line in info.lines:
            self.assertLessEqual(len(line), 998)
        message = email.message_from_bytes(raw, policy=email.policy.default)
        body = message.get_payload(decode=True).decode("utf-8").replace("\r\n", "\n")
        self.assertEqual(body, text.replace("\r\n", "\n"))
        sent = raw.split(b"\r\n\r\n", 1)[1].split(b"\r\n")[:-1]
        self.assertEqual(message["Lines"], str(len(sent)))
        self.assertEqual(overview[0][1][":lines"], str(len(sent)))

    def test_path_and_from_name_a_fully_qualified_host(self):
        with self.host.nntp("reader") as client:
            client.group(GROUP)
            _, info = client.head(self.open)
        head = email.message_from_bytes(b"\r\n".join(info.lines), policy=email.policy.default)
        path_host = head["Path"].split("!")[0]
        self.assertIn(".", path_host.strip("."))
        self.assertEqual(head["From"].addresses[0].domain, path_host)
        self.assertTrue(head["Xref"].startswith(path_host + " "))

    def test_the_host_name_of_the_settings_names_path_and_from(self):
        host = Host(["nntp_host_name = news.example.org"])
        try:
            number = host.add_article("editor", record("Named"), "x")
            with host.nntp("reader") as client:
                client.group(GROUP)
                _, info = client.head(number)
        finally:
            host.stop()
        self.assertIn(b"Path: news.example.org!not-for-mail", info.lines)
        self.assertIn(b"From: editor <editor@news.example.org>", info.lines)

    def test_starttls_then_sign_in(self):
        context = ssl.create_default_context()
        context.check_hostname = False
        context.verify_mode = ssl.CERT_NONE
        client = self.host.nntp()
        client.starttls(context)
        self.assertTrue(client.tls_on)
        client.login("reader", PASSWORD, usenetrc=False)
        self.assertEqual(client.group(GROUP)[4], GROUP)
        client.quit()

    def test_implicit_tls_presents_the_host_certificate(self):
        context = ssl.create_default_context()
        context.check_hostname = False
        context.verify_mode = ssl.CERT_NONE
        with socket.create_connection(("127.0.0.1", self.host.tls_port), timeout=30) as raw:
            with context.wrap_socket(raw) as tls:
                der = tls.getpeercert(binary_form=True)
                self.assertEqual("sha256:" + hashlib.sha256(der).hexdigest(),
                                 self.host.fingerprint)
                self.assertTrue(tls.recv(512).startswith(b"200"))
        client = nntplib.NNTP_SSL("127.0.0.1", self.host.tls_port, ssl_context=context,
                                  readermode=False, timeout=30)
        client.login("editor", PASSWORD, usenetrc=False)
        self.assertIn("POST", client.getcapabilities())
        client.quit()

    def test_bad_lines_get_their_reply_codes(self):
        s, f = raw_session(self.host)
        with s:
            for line, code in ((b"X" * 600, b"501"), (b"FROBNICATE", b"500"),
                               (b"LISTGROUP " + GROUP.encode(), b"480"), (b"DATE", b"111")):
                s.sendall(line + b"\r\n")
                self.assertTrue(f.readline().startswith(code), line[:20])


class Faults(unittest.TestCase):
    """Deadlines: short ones, so that the waits stay short."""

    @classmethod
    def setUpClass(cls):
        cls.host = Host(["nntp_login_timeout = 2", "nntp_idle_timeout = 3",
                         "max_plain_text_bytes = 600000"])
        cls.big = cls.host.add_article("sysop", record("Large"), ("x" * 99 + "\r\n") * 5000)

    @classmethod
    def tearDownClass(cls):
        cls.host.stop()

    def assert_quillpost_answers(self):
        self.assertEqual(self.host.call("reader", "sau:iseditor"), b"No")

    def test_idle_connections_make_way_and_are_dropped(self):
        sockets = []
        try:
            for _ in range(1000):
                sockets.append(socket.create_connection(("127.0.0.1", self.host.plain_port),
                                                        timeout=10))
            self.assert_quillpost_answers()
            # A newsreader that speaks gets in past the silent ones.
            with self.host.nntp("reader") as client:
                self.assertEqual(client.group(GROUP)[4], GROUP)
            deadline = time.monotonic() + 20
            open_sockets = list(sockets)
            while open_sockets and time.monotonic() < deadline:
                ready, _, _ = select.select(open_sockets, [], [], 1)
                for s in ready:
                    try:
                        data = s.recv(4096)
                    except ConnectionError:
                        data = b""
                    if not data:
                        open_sockets.remove(s)
            self.assertEqual(len(open_sockets), 0, "every idle connection ends at its deadline")
        finally:
            for s in sockets:
                s.close()
        with self.host.nntp("reader") as client:
            self.assertEqual(client.group(GROUP)[4], GROUP)

    def test_a_client_that_stops_reading_is_dropped(self):
        s = socket.socket()
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        s.settimeout(30)
        s.connect(("127.0.0.1", self.host.plain_port))
        f = s.makefile("rb")
        f.readline()
        s.sendall(f"AUTHINFO USER reader\r\nAUTHINFO PASS {PASSWORD}\r\nGROUP {GROUP}\r\n".encode())
        for _ in range(3):
            f.readline()
        # Twenty 500 KB replies asked for, none taken.
        s.sendall(f"BODY {self.big}\r\n".encode() * 20)
        time.sleep(1)
        self.assert_quillpost_answers()
        received = 0
        deadline = time.monotonic() + 30
        ended = False
        time.sleep(4)  # past the idle time, without reading
        while time.monotonic() < deadline:
            try:
                chunk = s.recv(65536)
            except ConnectionError:
                chunk = b""
            if not chunk:
                ended = True
                break
            received += len(chunk)
        s.close()
        self.assertTrue(ended)
        self.assertLess(received, 20 * 500000, "the connection ended before the replies")
        self.assert_quillpost_answers()


class HostileCommands(unittest.TestCase):
    """Commands whose cost a client chooses, with no account needed."""

    @classmethod
    def setUpClass(cls):
        cls.host = Host(["nntp_anonymous_reading = yes"])
        cls.host.add_article("sysop", record("For everyone"), "Open to all\r\n")

    @classmethod
    def tearDownClass(cls):
        cls.host.stop()

    def test_wildmats_of_many_stars_answer_and_the_host_serves_on(self):
        stars = "*" * 60
        commands = (
            (f"LIST ACTIVE {stars}x", b"215"),
            (f"LIST NEWSGROUPS {stars}x", b"215"),
            (f"NEWNEWS {stars}x 20200101 000000", b"230"),
            ("LIST EWNS ************L", b"501"),
            (f"LIST ACTIVE {'*' * 300}x", b"501"),
        )
        # Two of each at once, more than the host has I/O threads to spare.
        sessions = [(*raw_session(self.host), line, expected) for line, expected in commands * 2]
        waiting, waiting_file = raw_session(self.host, "reader")
        try:
            for s, _, line, _ in sessions:
                s.sendall(line.encode() + b"\r\n")
            # Meanwhile everyone else is served: Quillpost on the Unix socket, and
            # another newsreader.
            self.assertEqual(self.host.call("reader", "sau:iseditor"), b"No")
            with self.host.nntp("reader") as client:
                self.assertEqual(client.group(GROUP)[4], GROUP)
            deadline = time.monotonic() + 60  # generous: only "did not hang" is asserted
            for s, f, line, expected in sessions:
                with self.subTest(line=line[:30]):
                    s.settimeout(max(1, deadline - time.monotonic()))
                    self.assertTrue(f.readline().startswith(expected))
            # A stop is heard at once, and a reader waiting for its next command is told.
            self.host.process.terminate()
            waiting.settimeout(30)
            self.assertTrue(waiting_file.readline().startswith(b"400"))
            self.assertEqual(self.host.process.wait(timeout=60), 0)
        finally:
            for s, _, _, _ in sessions:
                s.close()
            waiting.close()


if __name__ == "__main__":
    HOST_BINARY = sys.argv.pop(1)
    unittest.main()
