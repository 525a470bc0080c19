"""Certificate login: the second step proves the certificate, which then signs the session.

The first step ("auca" 0) checks the personal ID and password against the simulator's user
table when one is set (``GatewaySimulator.users``), else accepts any. The second step ("auca"
100) verifies "auth" as the signature of "auin" (the personal ID) with the user certificate whose
serial is "ause"; that certificate is then the one every signed request on this connection must
verify against. The reply bodies are minimal; the login operations refine them.
"""
from __future__ import annotations

from . import handler
from .. import signing


@handler("AthMFAAUTHN")
def certificate_login(ctx):
    p = ctx.params if isinstance(ctx.params, dict) else {}
    if p.get("auca") == 100:
        serial = p.get("ause")
        cert = ctx.sim.known_certificates().get(serial) if isinstance(serial, str) else None
        if cert is None:
            return ctx.fail(f"unknown certificate serial {serial}")
        pid = p.get("ptid")
        if p.get("auin") != pid:
            return ctx.fail("signed text is not the personal ID")
        if not isinstance(p.get("auth"), str):
            return ctx.fail("auth is not a text")
        reason = signing.verify_text(cert, p["auin"], p["auth"])
        if reason is not None:
            ctx.sim.record_signature_failure(ctx.record, reason)
            return ctx.fail(f"certificate signature check failed: {reason}")
        ctx.connection.user_cert = cert
        ctx.connection.personal_id = pid
        return ctx.ok()
    users = ctx.sim.users
    if users is not None and users.get(p.get("ptid")) != p.get("auin"):
        return ctx.fail("personal ID or password is wrong")
    return ctx.ok()
