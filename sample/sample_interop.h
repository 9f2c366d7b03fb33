// The interop library's data in the sample practice: every client's iXBRL mappings
// ("QDAT4101.QXL") and the trades of the clients that are not groups ("QDAT4102.QXL").
#pragma once

#include <cstdint>
#include <vector>

namespace qxabak::sample {

struct Practice;
struct ClientPlan;

// Writes the mappings and trades of the planned clients.
void write_interop(Practice &practice);

// The ids of a client's trades, in increasing order: none for a group; one, two or three for
// every other client (by its index), numbered from ten times its business record number plus
// one, so that no two clients share an id. The same for the same client in every run: the
// per-trade records name these ids.
std::vector<int32_t> sample_trade_ids(const ClientPlan &client);

}  // namespace qxabak::sample
