#pragma once

#include <cstdint>
#include <string>

namespace velunaris::bench {

// A deterministic catalog in the service's shape, as JSON text: `works`
// works, some with several versions, series with episodes, sagas, genres
// and long descriptions. The same arguments always give the same bytes.
std::string makeCatalogJson(int works, std::uint32_t seed = 1);

// Progress records (JSON array text) and favourite ids (JSON array text)
// for a catalog made by makeCatalogJson with the same size and seed.
std::string makeProgressJson(int works, int records, std::uint32_t seed = 2);
std::string makeFavoritesJson(int works, int count, std::uint32_t seed = 3);

} // namespace velunaris::bench
