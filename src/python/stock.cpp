// stock.cpp
#include "python/stock.hpp"

namespace pymod {
namespace {

using py_model::Stock;

const ClassSpec kStockClass{
    .name = "Stock",
    .doc = "Stock trading function\n\nFunction include : place_order() ,  modify_price(), cancel_order() \u2026etc",
    .basic_size = sizeof(Instance<Stock>),
    .dealloc = &dealloc<Stock>,
};

}  // namespace

const ClassSpec& BoundClass<py_model::Stock>::spec() noexcept { return kStockClass; }

}  // namespace pymod
