// convert.cpp
#include "python/convert.hpp"

#include "records/account.hpp"

namespace pymod {

// Takes the vector by value so each string can be moved rather than copied; the result holds one
// Account per input element, in the same order, and an empty input gives an empty vector.
std::vector<py_model::Account> accounts_from_core(std::vector<sdk_core::records::Account> accounts) {
    std::vector<py_model::Account> converted;
    converted.reserve(accounts.size());
    // A non-const reference is needed so the fields can be moved out.
    for (sdk_core::records::Account& account : accounts) {
        converted.push_back(py_model::Account{
            .name = std::move(account.name),
            .branch_no = std::move(account.branch_no),
            .account = std::move(account.account),
            .account_type = std::move(account.account_type),
        });
    }
    return converted;
}

}  // namespace pymod
