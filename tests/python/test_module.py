import _zelvo_qiv


def test_version_text():
    assert _zelvo_qiv.version() == "1.0.2"


def test_module_is_stable_abi():
    assert _zelvo_qiv.__file__.endswith(".abi3.so")
