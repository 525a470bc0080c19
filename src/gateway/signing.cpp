// signing.cpp
#include "gateway/signing.hpp"

namespace sdk_core::gateway {

// One pass fills both texts in the map's key order: for {"b":"x","a":1} fields becomes "a,b" and
// the result "1,x", and an empty object gives two empty texts. fields is cleared first, so a
// reused buffer holds no earlier keys.
std::string signed_text(const json::object_t& params, std::string& fields) {
    std::string values;
    fields.clear();
    bool first = true;
    for (const auto& [key, value] : params) {  // a std::map: ascending byte order
        if (!first) {
            fields += ',';
            values += ',';
        }
        first = false;
        fields += key;
        if (value.is_string()) {
            values += value.get_ref<const std::string&>();
        } else {
            values += value.dump(-1, ' ', false, json::error_handler_t::replace);
        }
    }
    return values;
}

void sign_params(const Cert& cert, json::object_t& params) {
    std::string fields;
    // Taken before the three keys are written, so the signature never covers itself.
    std::string text = signed_text(params, fields);
    std::string signature = cert.sign(text);
    params[std::string(kKeySignatureSerial)] = cert.serial_text();
    params[std::string(kKeySignatureFields)] = std::move(fields);
    params[std::string(kKeySignature)] = std::move(signature);
}

}  // namespace sdk_core::gateway
