"""The two logins, answered like the gateway.

Certificate login ("AthMFAAUTHN", two steps on one connection):

- step 1 ("auca" 0) checks the personal ID and password against the simulator's user table
  (``GatewaySimulator.users``; None accepts any password) and answers with the authentication
  block "XPSAUTHN" ({"ptid", "ausq"} plus the password-change notice "auec"/"auea" when one is
  switched on);
- step 2 ("auca" 100) needs a successful step 1 for the same personal ID on this connection,
  verifies "auth" as the RSA-SHA1 signature of "auin" (the personal ID) with the public key of
  the user certificate whose serial is "ause" and whose subject names the personal ID, binds
  that certificate to the connection (signed calls verify against it) and answers with the
  account rows "XPPPARTYS" and "XPSAUTHN".

DMA login ("AthPWDAUTHN", one step) checks the password the same way and answers with the account
rows and an "XPSAUTHN" whose "lmor" ends in "//" and the caller's address.

What tests can switch (``GatewaySimulator.set_login(...)``, control command ``set_login``):

| setting | default | effect |
|---|---|---|
| ``notice`` | None | {"auec": A, "auea": B} (either may be left out): the notice of step 1 and DMA |
| ``rows`` | None | the account rows (a list of JSON values) instead of the default rows |
| ``fail`` | {} | step ("phase1", "phase2", "dma") -> cause: that step answers a failing status |
| ``bodies`` | {} | step -> body sent instead of the normal one (unreadable replies) |
| ``lmor`` | "default" | the DMA "lmor" text; None leaves it out |

The default rows (``default_account_rows``) hold two trading accounts and two that are not: the
first trading account is registered for the caller's address, the second for another one.
"""
from __future__ import annotations

from cryptography.x509.oid import NameOID

from . import handler
from .. import signing

STEPS = ("phase1", "phase2", "dma")
WRONG_PASSWORD = "登入失敗，身分證字號或密碼錯誤"
OTHER_ADDRESS = "10.11.12.13"


def default_login_settings() -> dict:
    return {"notice": None, "rows": None, "fail": {}, "bodies": {}, "lmor": "default"}


def default_account_rows(address: str) -> list[dict]:
    """Two trading accounts (one registered for ``address``) and two that cannot trade."""
    return [
        {"comp": 6460, "ptid": "9801234", "domn": 1, "mode": 0, "chmm_21": address,
         "chst_25": 0, "name": "王小明"},
        {"comp": 6460, "ptid": "9805678", "domn": 2, "mode": 0, "chmm_21": address,
         "chst_25": 0, "name": "王小明"},
        {"comp": 6461, "ptid": "9802222", "domn": 1, "mode": 0, "chmm_21": OTHER_ADDRESS,
         "chst_25": 0, "name": "王小明"},
        {"comp": 6461, "ptid": "9809999", "domn": 1, "mode": 10000, "chmm_21": address,
         "chst_25": 0, "name": "王小明"},
    ]


def caller_address(ctx) -> str:
    peer = ctx.connection.writer.get_extra_info("peername")
    return peer[0] if peer else ""


def _params(ctx) -> dict:
    return ctx.params if isinstance(ctx.params, dict) else {}


def _password_refused(ctx, p: dict) -> bool:
    users = ctx.sim.users
    return users is not None and users.get(p.get("ptid")) != p.get("auin")


def _auth_block(ctx, pid, *, notice: bool, lmor: str | None = None) -> dict:
    block = {"ptid": pid if isinstance(pid, str) else "", "ausq": 1}
    settings = ctx.sim.login_settings()
    if notice and settings["notice"]:
        for key in ("auec", "auea"):
            if settings["notice"].get(key) is not None:
                block[key] = settings["notice"][key]
    if lmor is not None:
        block["lmor"] = lmor
    return block


def _parties(ctx) -> dict:
    rows = ctx.sim.login_settings()["rows"]
    if rows is None:
        rows = default_account_rows(caller_address(ctx))
    return {"XPPPARTYS": rows}


def _staged(ctx, step: str):
    """The failing status or replacement body a test switched on for ``step``, else None."""
    settings = ctx.sim.login_settings()
    if step in settings["fail"]:
        return ctx.fail(settings["fail"][step])
    if step in settings["bodies"]:
        return settings["bodies"][step]
    return None


def _names_person(cert, pid: str) -> bool:
    return any(a.value == pid for a in cert.subject.get_attributes_for_oid(NameOID.COMMON_NAME))


@handler("AthMFAAUTHN")
def certificate_login(ctx):
    p = _params(ctx)
    conn = ctx.connection
    pid = p.get("ptid")
    if p.get("auca") == 100:
        staged = _staged(ctx, "phase2")
        if staged is not None:
            return staged
        if conn.password_checked_for is None or conn.password_checked_for != pid:
            return ctx.fail("no password step for this personal ID on this connection")
        serial = p.get("ause")
        cert = ctx.sim.known_certificates().get(serial) if isinstance(serial, str) else None
        if cert is None:
            return ctx.fail(f"unknown certificate serial {serial}")
        if p.get("auin") != pid:
            return ctx.fail("signed text is not the personal ID")
        if not isinstance(p.get("auth"), str):
            return ctx.fail("auth is not a text")
        reason = signing.verify_text(cert, p["auin"], p["auth"])
        if reason is not None:
            ctx.sim.record_signature_failure(ctx.record, reason)
            return ctx.fail(f"certificate signature check failed: {reason}")
        if not _names_person(cert, pid):
            return ctx.fail("certificate does not belong to this personal ID")
        conn.user_cert = cert
        conn.personal_id = pid
        return ctx.ok(XPPPARTYS=_parties(ctx), XPSAUTHN=_auth_block(ctx, pid, notice=False))
    if p.get("auca") != 0:
        return ctx.fail(f"unknown authentication kind {p.get('auca')!r}")
    staged = _staged(ctx, "phase1")
    if staged is not None:
        return staged
    if _password_refused(ctx, p):
        return ctx.fail(WRONG_PASSWORD)
    conn.password_checked_for = pid
    return ctx.ok(XPSAUTHN=_auth_block(ctx, pid, notice=True))


@handler("AthPWDAUTHN")
def dma_login(ctx):
    p = _params(ctx)
    staged = _staged(ctx, "dma")
    if staged is not None:
        return staged
    if _password_refused(ctx, p):
        return ctx.fail(WRONG_PASSWORD)
    pid = p.get("ptid")
    ctx.connection.personal_id = pid
    lmor = ctx.sim.login_settings()["lmor"]
    if lmor == "default":
        lmor = f"DMA登入成功，來源位址//{caller_address(ctx)}"
    return ctx.ok(XPPPARTYS=_parties(ctx), XPSAUTHN=_auth_block(ctx, pid, notice=True, lmor=lmor))
