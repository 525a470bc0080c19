"""The token request ("Ath3rdAUTHN"): the token a client exchanges for a market-data API key.

The request must be exactly {"_json": 1, "auau": "NORLA"}. The token comes from the simulator's
market-data service (``sim.market_data``, see market_data.py), which then knows the API key it
buys; a simulator without that service answers a random token nothing accepts. No login is
needed, as with the real gateway.
"""
from __future__ import annotations

import secrets

from . import handler

TOKEN_REQUEST = {"_json": 1, "auau": "NORLA"}


@handler("Ath3rdAUTHN")
def market_data_token(ctx):
    if ctx.params != TOKEN_REQUEST:
        return ctx.fail(f"token request must be {TOKEN_REQUEST}")
    service = getattr(ctx.sim, "market_data", None)
    token = service.issue_token() if service is not None else "tok-" + secrets.token_hex(16)
    return ctx.ok(XPSAUTHN={"auth": token})
