"""Local gateway simulator and test PKI (see README.md)."""
from .requirements import require_packages

require_packages()

from .handlers import CallContext, Reply, handler  # noqa: E402
from .pki import Pki, ensure_pki  # noqa: E402
from .server import BASE_PATH, SCENARIOS, FrameRecord, GatewaySimulator  # noqa: E402

__all__ = ["BASE_PATH", "SCENARIOS", "CallContext", "FrameRecord", "GatewaySimulator", "Pki",
           "Reply", "ensure_pki", "handler"]
