"""Quick start: import the SDK and show its version."""
import _zelvo_qiv

print("zelvo SDK version", _zelvo_qiv.version())
