"""Checks the signature fields of order-changing requests the way a strict gateway would.

The client adds three texts to the parameter object: "_sigs" (its certificate's serial number in
decimal), "_sigf" (the other keys in ascending order, joined by ",") and "_sign" (Base64 of the
RSA PKCS#1 v1.5 SHA-1 signature of their values, joined by ","). The checker trusts none of it:
it recomputes the key list and the signed text from the parameters it received and verifies the
signature with the public key of the certificate it expects for the connection.
"""
from __future__ import annotations

import base64
import binascii
from dataclasses import dataclass

from cryptography import x509
from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import padding, rsa

from .frames import compact

SIGNATURE_KEYS = ("_sigf", "_sign", "_sigs")


def value_text(value) -> str:
    """A member's contribution to the signed text: a string's content, else compact JSON."""
    return value if isinstance(value, str) else compact(value)


def signed_text(params: dict) -> tuple[str, str]:
    """(field list, text to sign) of a parameter object, ignoring the signature keys."""
    keys = sorted(k for k in params if k not in SIGNATURE_KEYS)
    return ",".join(keys), ",".join(value_text(params[k]) for k in keys)


def serial_text(cert: x509.Certificate) -> str:
    return str(cert.serial_number)


@dataclass
class SignatureCheck:
    ok: bool
    reason: str  # "verified", or what failed
    serial: str | None = None

    def as_dict(self) -> dict:
        return {"ok": self.ok, "reason": self.reason, "serial": self.serial}


def verify_text(cert: x509.Certificate, text: str, signature_b64: str) -> str | None:
    """None when ``signature_b64`` is a valid signature of ``text``, else the reason."""
    key = cert.public_key()
    if not isinstance(key, rsa.RSAPublicKey):
        return "certificate key is not RSA"
    try:
        signature = base64.b64decode(signature_b64, validate=True)
    except (binascii.Error, ValueError):
        return "_sign is not padded standard Base64"
    try:
        key.verify(signature, text.encode("utf-8"), padding.PKCS1v15(), hashes.SHA1())
    except InvalidSignature:
        return "_sign does not verify"
    return None


def check_params(params: dict, cert: x509.Certificate | None) -> SignatureCheck:
    """Checks "_sigs", "_sigf" and "_sign" of ``params`` against ``cert``."""
    missing = [k for k in SIGNATURE_KEYS if k not in params]
    if missing:
        return SignatureCheck(False, "missing " + ",".join(missing))
    sigs, sigf, sign = (params[k] for k in ("_sigs", "_sigf", "_sign"))
    if not all(isinstance(v, str) for v in (sigs, sigf, sign)):
        return SignatureCheck(False, "signature fields are not JSON strings", None)
    if cert is None:
        return SignatureCheck(False, f"no known certificate with serial {sigs}", sigs)
    expected_serial = serial_text(cert)
    if sigs != expected_serial:
        return SignatureCheck(False, f"_sigs {sigs} is not the certificate serial "
                                     f"{expected_serial}", sigs)
    fields, text = signed_text(params)
    if sigf != fields:
        return SignatureCheck(False, f"_sigf {sigf!r} is not the key list {fields!r}", sigs)
    reason = verify_text(cert, text, sign)
    if reason is not None:
        return SignatureCheck(False, reason, sigs)
    return SignatureCheck(True, "verified", sigs)
