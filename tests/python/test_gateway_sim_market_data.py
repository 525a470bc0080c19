"""The simulator's market-data key exchange: the gateway token, then the HTTPS POST that buys the key."""
import asyncio
import json
import ssl
import urllib.error
import urllib.request

from websockets.asyncio.client import connect

PATH = "/marketdata/v1.0/zelvo/auth/api-keys"


def gateway_token(url, params='{"_json":1,"auau":"NORLA"}'):
    async def ask():
        async with connect(url, ping_interval=None) as ws:
            await ws.send('{"_oprn":"Ath3rdAUTHN","_requestID":"0"}' + params)
            return await ws.recv()
    reply = asyncio.run(asyncio.wait_for(ask(), 5))
    decoder = json.JSONDecoder()
    _, end = decoder.raw_decode(reply)
    return decoder.raw_decode(reply, end)[0]


def post(base_url, pki, body, content_type="application/json"):
    request = urllib.request.Request(base_url + PATH, data=body.encode(), method="POST",
                                     headers={"Content-Type": content_type})
    context = ssl.create_default_context(cafile=str(pki.ca))
    try:
        with urllib.request.urlopen(request, context=context, timeout=5) as r:
            return r.status, r.read().decode()
    except urllib.error.HTTPError as e:
        return e.code, e.read().decode()


def test_token_from_the_gateway_buys_its_key_over_https(gateway_sim, gateway_pki):
    assert gateway_sim.market_data_url.startswith("https://127.0.0.1:")
    body = gateway_token(gateway_sim.url)
    assert body["TAStatus"]["code"] == 0
    token = body["XPSAUTHN"]["auth"]
    status, text = post(gateway_sim.market_data_url, gateway_pki, json.dumps({"payload": token}))
    assert status == 200
    assert json.loads(text) == {"apiKey": gateway_sim.market_data.issued()[token]}

    assert post(gateway_sim.market_data_url, gateway_pki, '{"payload":"forged"}')[0] == 401
    assert post(gateway_sim.market_data_url, gateway_pki, json.dumps({"payload": token}),
                "text/plain")[0] == 400
    reasons = [r.get("reason") for r in gateway_sim.market_data.recorded()]
    assert reasons == [None, "unknown token", "content type 'text/plain'"]


def test_token_request_must_be_exact_and_failures_are_switchable(gateway_sim, gateway_pki):
    assert gateway_token(gateway_sim.url, '{"_json":1,"auau":"OTHER"}')["TAStatus"]["code"] != 0
    token = gateway_token(gateway_sim.url)["XPSAUTHN"]["auth"]
    payload = json.dumps({"payload": token})
    for mode, status, text in [("status", 401, '{"error":"unauthorized"}'),
                               ("not_json", 200, "<html>service unavailable</html>"),
                               ("no_api_key", 200, '{"key":"missing"}')]:
        gateway_sim.market_data.set_mode(mode)
        assert post(gateway_sim.market_data_url, gateway_pki, payload) == (status, text)
