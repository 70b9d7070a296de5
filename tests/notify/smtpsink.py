#!/usr/bin/python3
"""A loopback SMTP server for the mail tests.

Every accepted message is written to the spool folder as NNNN.json, parsed the
way a mail reader sees it. What happens on the line is appended to the file
"events", one word a line: connect, login-ok, login-refused, accepted,
abandoned (the client hung up while the server kept it waiting).

Files the test puts into the spool folder steer it (read afresh each time):
  refuse        - a message whose raw text contains the file's text gets 554
  stall         - while it exists, the end of data is not answered; the
                  message is accepted once it is removed, if the client is
                  still there
  late          - seconds: the message is accepted at once, the answer to the
                  end of data comes that much later
  greet-after   - seconds before the greeting of each new connection
  auth-after    - seconds before each AUTH is answered
  quit-after    - seconds before QUIT is answered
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

    def control(self, name):
        path = os.path.join(self.folder, name)
        try:
            with open(path, encoding="utf-8") as f:
                return f.read()
        except OSError:
            return None

    def seconds(self, name):
        text = self.control(name)
        try:
            return float(text) if text else 0.0
        except ValueError:
            return 0.0

    def event(self, word):
        with open(os.path.join(self.folder, "events"), "a", encoding="utf-8") as f:
            f.write(word + "\n")

    def accept(self, server, session, envelope, raw):
        self.count += 1
        record = describe(envelope, raw)
        record["authenticated"] = bool(session.authenticated)
        transport = server.transport
        record["tls"] = session.ssl is not None or (
            transport is not None and transport.get_extra_info("ssl_object") is not None)
        name = os.path.join(self.folder, "%04d.json" % self.count)
        with open(name + ".tmp", "w", encoding="utf-8") as f:
            json.dump(record, f)
        os.rename(name + ".tmp", name)
        self.event("accepted")

    async def handle_DATA(self, server, session, envelope):
        raw = envelope.original_content or envelope.content
        try:
            while self.control("stall") is not None:
                await asyncio.sleep(0.05)
        except asyncio.CancelledError:
            self.event("abandoned")
            raise
        refuse = self.control("refuse")
        if refuse and refuse.encode("utf-8") in raw:
            return "554 Message refused"
        # Taken first, answered later: what an MTA does that commits the
        # message and then runs slow checks or simply has a slow line.
        self.accept(server, session, envelope, raw)
        late = self.seconds("late")
        if late > 0:
            try:
                await asyncio.sleep(late)
            except asyncio.CancelledError:
                self.event("abandoned")
                raise
        return "250 OK"


class SlowSMTP(SMTP):
    """Greets and answers AUTH as late as the spool says."""

    def __init__(self, spool, *args, **kwargs):
        super().__init__(spool, *args, **kwargs)
        self.spool = spool

    async def _handle_client(self):
        self.spool.event("connect")
        delay = self.spool.seconds("greet-after")
        if delay > 0:
            await asyncio.sleep(delay)
        await super()._handle_client()

    async def smtp_AUTH(self, arg):
        delay = self.spool.seconds("auth-after")
        if delay > 0:
            await asyncio.sleep(delay)
        await super().smtp_AUTH(arg)

    async def smtp_QUIT(self, arg):
        delay = self.spool.seconds("quit-after")
        if delay > 0:
            await asyncio.sleep(delay)
        await super().smtp_QUIT(arg)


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
    parser.add_argument("--implicit-tls", action="store_true",
                        help="TLS from the first byte (port 465 style) instead of STARTTLS")
    parser.add_argument("--starttls-optional", action="store_true",
                        help="offer STARTTLS without requiring it; AUTH is still offered only after it")
    parser.add_argument("--login", help="user:password the server accepts")

    args = parser.parse_args()
    # Clients that give up on purpose are the tests' business, not noise.
    logging.getLogger("mail.log").setLevel(logging.CRITICAL)

    spool = Spool(args.spool)
    kwargs = {}
    context = None
    if args.cert:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)
        if not args.implicit_tls:
            kwargs["tls_context"] = context
            kwargs["require_starttls"] = not args.starttls_optional
    if args.login:
        user, password = args.login.split(":", 1)

        def authenticator(server, session, envelope, mechanism, auth_data):
            ok = isinstance(auth_data, LoginPassword) and \
                auth_data.login.decode() == user and auth_data.password.decode() == password
            spool.event("login-ok" if ok else "login-refused")
            # Not "handled": aiosmtpd then answers a refusal with 535 itself.
            return AuthResult(success=ok, handled=False)

        kwargs["authenticator"] = authenticator
        kwargs["auth_required"] = True
        # The whole connection is encrypted already; aiosmtpd only knows STARTTLS.
        if args.implicit_tls:
            kwargs["auth_require_tls"] = False

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    server = loop.run_until_complete(loop.create_server(
        lambda: SlowSMTP(spool, hostname="sink.test", loop=loop, **kwargs), "127.0.0.1", 0,
        ssl=context if args.implicit_tls else None))
    print("READY %d" % server.sockets[0].getsockname()[1], flush=True)
    try:
        loop.run_forever()
    finally:
        server.close()


if __name__ == "__main__":
    sys.exit(main())
