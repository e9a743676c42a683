# SPDX-License-Identifier: GPL-3.0-or-later
"""Debian's tin, in its batch mode (-S: save the unread articles and exit), reads the
real quillpost-host over NNTP on loopback as the account reader.

    python3 newsreader_test.py QUILLPOST_HOST_BINARY TIN_BINARY
"""

import os
import sqlite3
import time
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import nntp_client_test as support  # noqa: E402  (the shared host fixture)

TIN = None


class TinReadsTheBoard(unittest.TestCase):
    def setUp(self):
        self.host = support.Host()
        self.open = self.host.add_article("sysop", support.record("Notes for the reader"),
                                          "First line\r\n.dotted line\r\nGr\u00fc\u00dfe\r\n")
        self.members = self.host.add_article(
            "sysop", support.record("Members only", restriction="MEMBERS"), "secret")
        self.home = tempfile.mkdtemp(prefix="nntp-tin-home-", dir=self.host.dir)
        os.makedirs(os.path.join(self.home, ".tin"))
        auth = os.path.join(self.home, ".newsauth")
        with open(auth, "w") as f:
            f.write(f'127.0.0.1 "{support.PASSWORD}" reader\n')
        os.chmod(auth, 0o600)
        with open(os.path.join(self.home, ".newsrc"), "w") as f:
            f.write(f"{support.GROUP}:\n")
        # tin mails a log of a batch run; nothing needs it here.
        with open(os.path.join(self.home, ".tin", "tinrc"), "w") as f:
            f.write("mailer_format=true\n")

    def tearDown(self):
        self.host.stop()

    def test_tin_saves_the_articles_the_reader_may_see(self):
        env = dict(os.environ, HOME=self.home, LANG="C.UTF-8", LC_ALL="C.UTF-8")
        done = subprocess.run(
            [TIN, "-r", "-g", "127.0.0.1", "-p", str(self.host.plain_port), "-A", "-S", "-q"],
            env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        saved = os.path.join(self.home, "News", *support.GROUP.split("."))
        self.assertEqual(os.listdir(saved), [str(self.open)])
        with open(os.path.join(saved, str(self.open)), "rb") as f:
            article = f.read().decode("utf-8")
        head, body = article.split("\n\n", 1)
        self.assertIn("Subject: Notes for the reader", head.splitlines())
        self.assertIn("Newsgroups: " + support.GROUP, head.splitlines())
        self.assertEqual(body.splitlines(), ["First line", ".dotted line", "Gr\u00fc\u00dfe"])
        # Reading through the newsreader marked it read for Quillpost too (the host
        # writes read marks a fraction of a second later).
        for _ in range(50):
            with sqlite3.connect(os.path.join(self.host.data, "quillpost.db")) as db:
                read = [n for (n,) in db.execute(
                    "SELECT a.number FROM reads r JOIN articles a ON a.id = r.article_id "
                    "WHERE r.account = 'reader'")]
            if read:
                break
            time.sleep(0.1)
        self.assertEqual(read, [self.open])


if __name__ == "__main__":
    support.HOST_BINARY = sys.argv.pop(1)
    TIN = sys.argv.pop(1)
    unittest.main()
