// reply_records.cpp
//
// The Python classes of the reply records: read-only attributes, and for the records handed to
// Python by the module's methods and callbacks, the multi-line text as str() and repr(). The
// classes that exist only as attribute values of those show the interpreter's default text.
#include <array>
#include <string_view>

#include "python/record_classes/record_class.hpp"
#include "records/account.hpp"
#include "records/batch.hpp"
#include "records/filled.hpp"

namespace pymod {

namespace records = sdk_core::records;

template <>
struct RecordClass<records::BatchResult> {
    static constexpr Access access = Access::ReadOnly;
    static constexpr TextForm text_form = TextForm::Own;
    static constexpr AttributeDoc docs[] = {{"branch_no", "帳號"}, {"account", "帳號"}};
};
template struct RecordBinding<records::BatchResult>;

template <>
struct RecordClass<records::FilledData> {
    static constexpr Access access = Access::ReadOnly;
    static constexpr TextForm text_form = TextForm::Own;
};
template struct RecordBinding<records::FilledData>;

// SettlementData.account: the records' own "Account" class, distinct from the login account's.
template <>
struct RecordClass<records::AccountRes> {
    static constexpr Access access = Access::ReadOnly;
    static constexpr TextForm text_form = TextForm::Default;
};
template struct RecordBinding<records::AccountRes>;

}  // namespace pymod
