"""Local gateway simulator and test PKI (see README.md)."""
from .handlers import CallContext, Reply, handler
from .pki import Pki, ensure_pki
from .server import BASE_PATH, SCENARIOS, FrameRecord, GatewaySimulator

__all__ = ["BASE_PATH", "SCENARIOS", "CallContext", "FrameRecord", "GatewaySimulator", "Pki",
           "Reply", "ensure_pki", "handler"]
