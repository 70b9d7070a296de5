#!/usr/bin/python3
"""A loopback SMTP server for the mail tests.

Every accepted message is written to the spool folder as NNNN.json, parsed the
way a mail reader sees it. Files the test puts into the spool folder steer it:
  refuse  - a message whose raw text contains the file's text gets 554
  stall   - while it exists, DATA is never answered
Prints "READY <port>" once it listens.
"""
import argparse
import asyncio
import email
import email.policy
import json
import logging
import os
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class Spool:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    def _control(self, name):
        path = os.path.join(self.folder, name)
        try:
            with open(path, encoding="utf-8") as f:
                return f.read()
        except OSError:
            return None

    async def handle_DATA(self, server, session, envelope):
        while self._control("stall") is not None:
            await asyncio.sleep(0.05)
        raw = envelope.original_content or envelope.content
        refuse = self._control("refuse")
        if refuse and refuse.encode("utf-8") in raw:
            return "554 Message refused"
        self.count += 1
        record = describe(envelope, raw)
        record["authenticated"] = bool(session.authenticated)
        record["tls"] = session.ssl is not None
        name = os.path.join(self.folder, "%04d.json" % self.count)
        with open(name + ".tmp", "w", encoding="utf-8") as f:
            json.dump(record, f)
        os.rename(name + ".tmp", name)
        return "250 OK"


def describe(envelope, raw):
    msg = email.message_from_bytes(raw, policy=email.policy.default)
    record = {
        "mail_from": envelope.mail_from,
        "rcpt_tos": envelope.rcpt_tos,
        "raw": raw.decode("latin-1"),
        "header_names": [k for k in msg.keys()],
        "subject": str(msg.get("Subject", "")),
        "from": str(msg.get("From", "")),
        "to": [str(a.addr_spec) for a in msg["To"].addresses] if msg["To"] else [],
        "date": str(msg.get("Date", "")),
        "mime_version": str(msg.get("MIME-Version", "")),
        "content_type": msg.get_content_type(),
        "multipart": msg.is_multipart(),
        "attachments": [],
    }
    text_part = msg.get_body(preferencelist=("plain",)) if msg.is_multipart() else msg
    text = text_part.get_content() if text_part is not None else None
    # Line ends as a mail reader shows them.
    record["text"] = text.replace("\r\n", "\n") if text is not None else None
    record["text_cte"] = str(text_part.get("Content-Transfer-Encoding", "7bit")).lower() if text_part else None
    for part in msg.iter_attachments() if msg.is_multipart() else []:
        record["attachments"].append({
            "filename": part.get_filename(),
            "content_type": part.get_content_type(),
            "disposition": part.get_content_disposition(),
            "cte": str(part.get("Content-Transfer-Encoding", "")).lower(),
            "data_hex": part.get_payload(decode=True).hex(),
        })
    return record


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("spool")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--login", help="user:password the server accepts")
    args = parser.parse_args()
    # Clients that give up on purpose are the tests' business, not noise.
    logging.getLogger("mail.log").setLevel(logging.CRITICAL)

    kwargs = {}
    if args.cert:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)
        kwargs["tls_context"] = context
        kwargs["require_starttls"] = True
    if args.login:
        user, password = args.login.split(":", 1)

        def authenticator(server, session, envelope, mechanism, auth_data):
            ok = isinstance(auth_data, LoginPassword) and \
                auth_data.login.decode() == user and auth_data.password.decode() == password
            return AuthResult(success=ok)

        kwargs["authenticator"] = authenticator
        kwargs["auth_required"] = True

    spool = Spool(args.spool)
    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    server = loop.run_until_complete(loop.create_server(
        lambda: SMTP(spool, hostname="sink.test", loop=loop, **kwargs), "127.0.0.1", 0))
    print("READY %d" % server.sockets[0].getsockname()[1], flush=True)
    try:
        loop.run_forever()
    finally:
        server.close()


if __name__ == "__main__":
    sys.exit(main())
