"""Test PKI for the gateway simulator, generated on demand into a directory.

What it makes (all names relative to the directory; ``manifest.json`` lists them):

- ``ca.pem``: the test CA that clients trust (point SSL_CERT_FILE at it).
- ``server.pem`` / ``server.key``: server certificate for 127.0.0.1, ::1 and localhost, issued by
  the test CA. ``server_wrong_host.pem`` / ``.key``: issued by the test CA for another host only.
- ``untrusted_ca.pem``, ``untrusted_server.pem`` / ``.key``: a second CA that nothing trusts and a
  server certificate for 127.0.0.1/localhost issued by it.
- ``intermediate_ca.pem``: an intermediate CA issued by the test CA; ``server_intermediate.pem`` /
  ``.key``: a server certificate for 127.0.0.1/localhost issued by it, the file holding the chain
  (server certificate, then the intermediate) that the TLS listener sends.
- ``server_cn_only.pem`` / ``.key``: issued by the test CA with the common name ``localhost`` and
  no subject alternative name.
- User certificates as password-protected PKCS#12 files made by the ``openssl`` command line, with
  the subject CN set to a personal ID, in modern (PBES2/PBKDF2/AES-256-CBC) and legacy
  (``-legacy``: RC2-40 certificates, 3DES key) encryption, with serial numbers of 1, 8 and 9
  octets, and the variants a certificate loader must refuse.

Private keys of user certificates exist only inside their PKCS#12 files; the server keys are
written next to their certificates because the TLS listener needs them. Passwords are random per
generation and stored in the manifest. Nothing here is meant to be committed: generate into a
build or temporary directory. Generation takes well under a second or two and is reused when the
manifest is present; a lock file serialises concurrent generators (parallel test binaries).
"""
from __future__ import annotations

import datetime as _dt
import fcntl
import ipaddress
import json
import os
import secrets
import shutil
import subprocess
import tempfile
from dataclasses import dataclass
from pathlib import Path

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, rsa
from cryptography.x509.oid import NameOID

MANIFEST_NAME = "manifest.json"
MANIFEST_VERSION = 2
PERSONAL_ID = "A123456789"
OTHER_PERSONAL_ID = "B987654321"

# Serial numbers chosen for their DER content octets: 01 (one octet); 7F FF FF FF FF FF FF FF
# (eight octets, largest without a sign octet); 00 FF FF FF FF FF FF FF (eight octets with a
# leading zero octet); 00 80 00 00 00 00 00 00 01 (nine octets: top bit set on eight octets).
SERIAL_ONE = 1
SERIAL_MAX_POSITIVE_8 = 0x7FFFFFFFFFFFFFFF
SERIAL_LEADING_ZERO_8 = 0x00FFFFFFFFFFFFFF
SERIAL_NINE_OCTETS = 0x8000000000000001


@dataclass(frozen=True)
class UserCert:
    """One PKCS#12 entry of the manifest, with absolute paths."""

    name: str
    file: Path
    password: str
    personal_id: str | None
    serial: str | None  # decimal text
    serial_octets: str | None  # hex of the DER content octets
    cert: Path | None  # PEM of the certificate inside (public), for signature checks
    encryption: str
    expect: str  # what a loader should make of it: "ok" or the failure it should report
    note: str


class Pki:
    """The generated PKI in ``directory``, read from its manifest."""

    def __init__(self, directory: Path):
        self.directory = Path(directory)
        self.manifest = json.loads((self.directory / MANIFEST_NAME).read_text())
        d = self.directory
        m = self.manifest
        self.ca = d / m["ca"]
        self.server_cert = d / m["server"]["cert"]
        self.server_key = d / m["server"]["key"]
        self.server_wrong_host_cert = d / m["server_wrong_host"]["cert"]
        self.server_wrong_host_key = d / m["server_wrong_host"]["key"]
        self.untrusted_ca = d / m["untrusted_ca"]
        self.untrusted_server_cert = d / m["untrusted_server"]["cert"]
        self.untrusted_server_key = d / m["untrusted_server"]["key"]
        self.intermediate_ca = d / m["intermediate_ca"]
        self.server_intermediate_cert = d / m["server_intermediate"]["cert"]
        self.server_intermediate_key = d / m["server_intermediate"]["key"]
        self.server_cn_only_cert = d / m["server_cn_only"]["cert"]
        self.server_cn_only_key = d / m["server_cn_only"]["key"]
        self.users: dict[str, UserCert] = {}
        for name, u in m["users"].items():
            self.users[name] = UserCert(
                name=name,
                file=d / u["file"],
                password=u["password"],
                personal_id=u.get("personal_id"),
                serial=u.get("serial"),
                serial_octets=u.get("serial_octets"),
                cert=(d / u["cert"]) if u.get("cert") else None,
                encryption=u["encryption"],
                expect=u["expect"],
                note=u["note"],
            )

    def server_certificates(self) -> dict[str, tuple[Path, Path]]:
        """The TLS listeners' choices of (certificate chain, key), by name."""
        return {
            "default": (self.server_cert, self.server_key),
            "untrusted": (self.untrusted_server_cert, self.untrusted_server_key),
            "wrong_host": (self.server_wrong_host_cert, self.server_wrong_host_key),
            "intermediate": (self.server_intermediate_cert, self.server_intermediate_key),
            "cn_only": (self.server_cn_only_cert, self.server_cn_only_key),
        }

    def user(self, name: str = "user") -> UserCert:
        return self.users[name]

    def user_certificates(self) -> dict[str, x509.Certificate]:
        """Certificates of every user entry that has one, keyed by serial decimal text."""
        out: dict[str, x509.Certificate] = {}
        for u in self.users.values():
            if u.cert is not None and u.serial is not None:
                out[u.serial] = x509.load_pem_x509_certificate(u.cert.read_bytes())
        return out


def ensure_pki(directory: str | os.PathLike) -> Pki:
    """Returns the PKI in ``directory``, generating it first when its manifest is absent."""
    directory = Path(directory).resolve()
    directory.mkdir(parents=True, exist_ok=True)
    manifest = directory / MANIFEST_NAME
    if _manifest_current(manifest):
        return Pki(directory)
    with open(directory / ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not _manifest_current(manifest):
            _generate(directory)
    return Pki(directory)


def _manifest_current(manifest: Path) -> bool:
    try:
        return json.loads(manifest.read_text()).get("version") == MANIFEST_VERSION
    except (OSError, ValueError):
        return False


# --- generation -------------------------------------------------------------------------------

def _now() -> _dt.datetime:
    return _dt.datetime.now(_dt.timezone.utc).replace(microsecond=0)


def _rsa_key():
    return rsa.generate_private_key(public_exponent=65537, key_size=2048)


def _name(cn: str, ou: str | None = None) -> x509.Name:
    attrs = [x509.NameAttribute(NameOID.COUNTRY_NAME, "TW"),
             x509.NameAttribute(NameOID.ORGANIZATION_NAME, "Gateway Simulator Test PKI")]
    if ou is not None:
        attrs.append(x509.NameAttribute(NameOID.ORGANIZATIONAL_UNIT_NAME, ou))
    attrs.append(x509.NameAttribute(NameOID.COMMON_NAME, cn))
    return x509.Name(attrs)


def _ca(cn: str, issuer=None):
    """A CA: self-signed, or issued by ``issuer`` (its key and certificate)."""
    key = _rsa_key()
    name = _name(cn)
    now = _now()
    issuer_key, issuer_name = (key, name) if issuer is None else (issuer[0], issuer[1].subject)
    b = (
        x509.CertificateBuilder()
        .subject_name(name).issuer_name(issuer_name).public_key(key.public_key())
        .serial_number(x509.random_serial_number())
        .not_valid_before(now - _dt.timedelta(days=1))
        .not_valid_after(now + _dt.timedelta(days=3650))
        .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
        .add_extension(x509.KeyUsage(digital_signature=True, content_commitment=False,
                                     key_encipherment=False, data_encipherment=False,
                                     key_agreement=False, key_cert_sign=True, crl_sign=True,
                                     encipher_only=False, decipher_only=False), critical=True)
        .add_extension(x509.SubjectKeyIdentifier.from_public_key(key.public_key()), critical=False)
    )
    if issuer is not None:
        b = b.add_extension(x509.AuthorityKeyIdentifier.from_issuer_public_key(
            issuer_key.public_key()), critical=False)
    return key, b.sign(issuer_key, hashes.SHA256())


def _issue(ca_key, ca_cert, subject: x509.Name, public_key, *, serial: int,
           not_before: _dt.datetime, not_after: _dt.datetime, server_names=None,
           client: bool = False, server: bool = False) -> x509.Certificate:
    b = (
        x509.CertificateBuilder()
        .subject_name(subject).issuer_name(ca_cert.subject).public_key(public_key)
        .serial_number(serial).not_valid_before(not_before).not_valid_after(not_after)
        .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
        .add_extension(x509.AuthorityKeyIdentifier.from_issuer_public_key(ca_key.public_key()),
                       critical=False)
    )
    if server_names is not None:
        sans = []
        for n in server_names:
            try:
                sans.append(x509.IPAddress(ipaddress.ip_address(n)))
            except ValueError:
                sans.append(x509.DNSName(n))
        b = b.add_extension(x509.SubjectAlternativeName(sans), critical=False)
    if server or server_names is not None:
        b = b.add_extension(x509.ExtendedKeyUsage([x509.oid.ExtendedKeyUsageOID.SERVER_AUTH]),
                            critical=False)
    if client:
        b = b.add_extension(x509.ExtendedKeyUsage([x509.oid.ExtendedKeyUsageOID.CLIENT_AUTH]),
                            critical=False)
    return b.sign(ca_key, hashes.SHA256())


def _pem_cert(cert) -> bytes:
    return cert.public_bytes(serialization.Encoding.PEM)


def _pem_key(key) -> bytes:
    return key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                             serialization.NoEncryption())


def _write_private(path: Path, data: bytes) -> None:
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "wb") as f:
        f.write(data)


def _serial_octets(serial: int) -> str:
    length = serial.bit_length() // 8 + 1  # DER: a leading zero octet when the top bit is set
    return serial.to_bytes(length, "big").hex()


def _pkcs12(out: Path, password: str, *, cert_pem: Path | None, key_pem: Path | None,
            ca_pem: Path | None, legacy: bool, friendly_name: str) -> None:
    """Runs ``openssl pkcs12 -export``; the password travels in the environment, not argv."""
    cmd = ["openssl", "pkcs12", "-export", "-out", str(out), "-passout", "env:GWSIM_P12_PASS",
           "-name", friendly_name]
    if cert_pem is not None:
        cmd += ["-in", str(cert_pem)]
    if key_pem is not None:
        cmd += ["-inkey", str(key_pem)]
    else:
        cmd += ["-nokeys"]
    if cert_pem is None:
        cmd += ["-nocerts"]
    if ca_pem is not None:
        cmd += ["-certfile", str(ca_pem)]
    if legacy:
        cmd += ["-legacy"]
    else:
        cmd += ["-keypbe", "AES-256-CBC", "-certpbe", "AES-256-CBC", "-macalg", "sha256"]
    env = dict(os.environ, GWSIM_P12_PASS=password)
    subprocess.run(cmd, check=True, env=env, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=60)


def _generate(directory: Path) -> None:
    work = Path(tempfile.mkdtemp(prefix=".gen-", dir=directory))
    try:
        _generate_into(work)
        for entry in work.iterdir():
            if entry.name != MANIFEST_NAME:
                os.replace(entry, directory / entry.name)
        # The manifest goes last: its presence means the set is complete.
        os.replace(work / MANIFEST_NAME, directory / MANIFEST_NAME)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def _generate_into(d: Path) -> None:
    now = _now()
    long_after = now + _dt.timedelta(days=3650)
    before = now - _dt.timedelta(days=1)

    ca_key, ca_cert = _ca("Gateway Simulator Test CA")
    (d / "ca.pem").write_bytes(_pem_cert(ca_cert))
    other_key, other_ca = _ca("Gateway Simulator Untrusted CA")
    (d / "untrusted_ca.pem").write_bytes(_pem_cert(other_ca))

    intermediate_key, intermediate_ca = _ca("Gateway Simulator Test Intermediate CA",
                                            issuer=(ca_key, ca_cert))
    (d / "intermediate_ca.pem").write_bytes(_pem_cert(intermediate_ca))

    def server(name: str, issuer_key, issuer_cert, hosts, *, with_names: bool = True,
               chain: bytes = b""):
        key = _rsa_key()
        cert = _issue(issuer_key, issuer_cert, _name(hosts[0]), key.public_key(),
                      serial=x509.random_serial_number(), not_before=before,
                      not_after=long_after, server_names=hosts if with_names else None,
                      server=True)
        (d / f"{name}.pem").write_bytes(_pem_cert(cert) + chain)
        _write_private(d / f"{name}.key", _pem_key(key))
        return {"cert": f"{name}.pem", "key": f"{name}.key", "hosts": hosts}

    manifest: dict = {
        "version": MANIFEST_VERSION,
        "ca": "ca.pem",
        "untrusted_ca": "untrusted_ca.pem",
        "server": server("server", ca_key, ca_cert, ["127.0.0.1", "localhost", "::1"]),
        "server_wrong_host": server("server_wrong_host", ca_key, ca_cert,
                                    ["gateway.invalid"]),
        "untrusted_server": server("untrusted_server", other_key, other_ca,
                                   ["127.0.0.1", "localhost", "::1"]),
        "intermediate_ca": "intermediate_ca.pem",
        "server_intermediate": server("server_intermediate", intermediate_key, intermediate_ca,
                                      ["127.0.0.1", "localhost", "::1"],
                                      chain=_pem_cert(intermediate_ca)),
        "server_cn_only": server("server_cn_only", ca_key, ca_cert, ["localhost"],
                                 with_names=False),
        "users": {},
    }

    keys_dir = Path(tempfile.mkdtemp(prefix=".keys-", dir=d))  # removed below
    users = manifest["users"]

    def user(name: str, *, serial: int, personal_id: str, legacy: bool = False,
             expired: bool = False, key_kind: str = "rsa", with_key: bool = True,
             with_cert: bool = True, id_in_ou: bool = False, expect: str = "ok",
             note: str = "", reuse_key_of: str | None = None) -> dict:
        if reuse_key_of is not None:
            key = _user_keys[reuse_key_of]
        elif key_kind == "ec":
            key = ec.generate_private_key(ec.SECP256R1())
        else:
            key = _rsa_key()
        _user_keys[name] = key
        subject = _name("Test Holder", ou=personal_id) if id_in_ou else _name(personal_id)
        if expired:
            nb, na = now - _dt.timedelta(days=60), now - _dt.timedelta(days=30)
        else:
            nb, na = before, long_after
        cert = _issue(ca_key, ca_cert, subject, key.public_key(), serial=serial,
                      not_before=nb, not_after=na, client=True)
        cert_file = f"{name}.cert.pem"
        (d / cert_file).write_bytes(_pem_cert(cert))
        key_file = keys_dir / f"{name}.key"
        _write_private(key_file, _pem_key(key))
        password = secrets.token_urlsafe(12)
        _pkcs12(d / f"{name}.p12", password,
                cert_pem=(d / cert_file) if with_cert else None,
                key_pem=key_file if with_key else None,
                ca_pem=None, legacy=legacy, friendly_name=personal_id)
        entry = {
            "file": f"{name}.p12",
            "password": password,
            "personal_id": personal_id,
            "serial": str(serial),
            "serial_octets": _serial_octets(serial),
            "cert": cert_file,
            "encryption": "legacy" if legacy else "modern",
            "not_after": na.strftime("%Y-%m-%dT%H:%M:%SZ"),
            "expect": expect,
            "note": note,
        }
        users[name] = entry
        return entry

    _user_keys: dict = {}
    try:
        user("user", serial=SERIAL_ONE, personal_id=PERSONAL_ID,
             note="modern encryption, serial of one octet 01")
        user("user_legacy", serial=SERIAL_MAX_POSITIVE_8, personal_id=PERSONAL_ID, legacy=True,
             note="legacy encryption (RC2-40 certificates, 3DES key), serial 7F FF..FF")
        user("user_serial_leading_zero", serial=SERIAL_LEADING_ZERO_8, personal_id=PERSONAL_ID,
             note="serial octets 00 FF FF FF FF FF FF FF")
        user("user_legacy_leading_zero", serial=SERIAL_LEADING_ZERO_8 - 1,
             personal_id=PERSONAL_ID, legacy=True,
             note="legacy encryption, serial octets 00 FF FF FF FF FF FF FE")
        user("user_serial_nine_octets", serial=SERIAL_NINE_OCTETS, personal_id=PERSONAL_ID,
             expect="serial too long",
             note="serial of nine octets 00 80 00 00 00 00 00 00 01: no 64-bit text form")
        user("user_other_id", serial=2, personal_id=OTHER_PERSONAL_ID,
             note="another personal ID in the CN")
        user("user_id_in_ou", serial=3, personal_id=PERSONAL_ID, id_in_ou=True,
             expect="subject does not match",
             note="personal ID only in the OU, CN is another text")
        user("expired", serial=4, personal_id=PERSONAL_ID, expired=True, expect="expired",
             note="certificate validity ended 30 days ago")
        user("ec_key", serial=5, personal_id=PERSONAL_ID, key_kind="ec",
             expect="PrivateKeyGenerateError", note="P-256 EC key instead of RSA")
        user("certs_only", serial=6, personal_id=PERSONAL_ID, with_key=False,
             expect="PasswordError", note="certificate bag only, no key bag")
        user("key_only", serial=7, personal_id=PERSONAL_ID, with_cert=False,
             expect="certificate missing", note="key bag only, no certificate bag")
        # Same file as "user", wrong password.
        users["wrong_password"] = dict(users["user"], password="not-" + users["user"]["password"],
                                       expect="KeyError",
                                       note="the file of 'user' with a wrong password")
        # Not PKCS#12 at all: a PEM certificate under a .p12 name.
        (d / "not_pkcs12.p12").write_bytes(_pem_cert(ca_cert))
        users["not_pkcs12"] = {"file": "not_pkcs12.p12", "password": "unused",
                               "personal_id": PERSONAL_ID, "serial": None,
                               "serial_octets": None, "cert": None, "encryption": "none",
                               "expect": "CertFileReadError",
                               "note": "a PEM certificate, not a PKCS#12 structure"}
    finally:
        shutil.rmtree(keys_dir, ignore_errors=True)

    (d / MANIFEST_NAME).write_text(json.dumps(manifest, indent=2, sort_keys=True) + "\n")
