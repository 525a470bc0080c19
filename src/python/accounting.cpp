// accounting.cpp
#include "python/accounting.hpp"

namespace pymod {
namespace {

using py_model::Accounting;

const ClassSpec kAccountingClass{
    .name = "Accounting",
    .doc = "Stock account data query\n\nFunction include : inventories(), realized_gains_and_loses(), "
           "maintenance().....etc",
    .basic_size = sizeof(Instance<Accounting>),
    .dealloc = &dealloc<Accounting>,
};

}  // namespace

const ClassSpec& BoundClass<py_model::Accounting>::spec() noexcept { return kAccountingClass; }

}  // namespace pymod
