#include "sdk/mrz/StateCodes.h"

#include <algorithm>
#include <array>

namespace tescaro::mrz {
namespace {

// The ICAO list of codes for travel documents: the ISO 3166-1 alpha-3 codes
// (taken from the iso-codes data, 249 of them), which the ICAO list follows,
// and the codes the ICAO list adds for documents that are not a state's own
// or that name a state differently. "UTO" (Utopia) is the state of the ICAO
// specimens; it stays readable so that specimens decode like documents.
constexpr std::string_view kIso3166[] = {
    "ABW", "AFG", "AGO", "AIA", "ALA", "ALB", "AND", "ARE", "ARG", "ARM", "ASM", "ATA", "ATF", "ATG", "AUS", "AUT",
    "AZE", "BDI", "BEL", "BEN", "BES", "BFA", "BGD", "BGR", "BHR", "BHS", "BIH", "BLM", "BLR", "BLZ", "BMU", "BOL",
    "BRA", "BRB", "BRN", "BTN", "BVT", "BWA", "CAF", "CAN", "CCK", "CHE", "CHL", "CHN", "CIV", "CMR", "COD", "COG",
    "COK", "COL", "COM", "CPV", "CRI", "CUB", "CUW", "CXR", "CYM", "CYP", "CZE", "DEU", "DJI", "DMA", "DNK", "DOM",
    "DZA", "ECU", "EGY", "ERI", "ESH", "ESP", "EST", "ETH", "FIN", "FJI", "FLK", "FRA", "FRO", "FSM", "GAB", "GBR",
    "GEO", "GGY", "GHA", "GIB", "GIN", "GLP", "GMB", "GNB", "GNQ", "GRC", "GRD", "GRL", "GTM", "GUF", "GUM", "GUY",
    "HKG", "HMD", "HND", "HRV", "HTI", "HUN", "IDN", "IMN", "IND", "IOT", "IRL", "IRN", "IRQ", "ISL", "ISR", "ITA",
    "JAM", "JEY", "JOR", "JPN", "KAZ", "KEN", "KGZ", "KHM", "KIR", "KNA", "KOR", "KWT", "LAO", "LBN", "LBR", "LBY",
    "LCA", "LIE", "LKA", "LSO", "LTU", "LUX", "LVA", "MAC", "MAF", "MAR", "MCO", "MDA", "MDG", "MDV", "MEX", "MHL",
    "MKD", "MLI", "MLT", "MMR", "MNE", "MNG", "MNP", "MOZ", "MRT", "MSR", "MTQ", "MUS", "MWI", "MYS", "MYT", "NAM",
    "NCL", "NER", "NFK", "NGA", "NIC", "NIU", "NLD", "NOR", "NPL", "NRU", "NZL", "OMN", "PAK", "PAN", "PCN", "PER",
    "PHL", "PLW", "PNG", "POL", "PRI", "PRK", "PRT", "PRY", "PSE", "PYF", "QAT", "REU", "ROU", "RUS", "RWA", "SAU",
    "SDN", "SEN", "SGP", "SGS", "SHN", "SJM", "SLB", "SLE", "SLV", "SMR", "SOM", "SPM", "SRB", "SSD", "STP", "SUR",
    "SVK", "SVN", "SWE", "SWZ", "SXM", "SYC", "SYR", "TCA", "TCD", "TGO", "THA", "TJK", "TKL", "TKM", "TLS", "TON",
    "TTO", "TUN", "TUR", "TUV", "TWN", "TZA", "UGA", "UKR", "UMI", "URY", "USA", "UZB", "VAT", "VCT", "VEN", "VGB",
    "VIR", "VNM", "VUT", "WLF", "WSM", "YEM", "ZAF", "ZMB", "ZWE",
};

constexpr std::string_view kIcaoAdded[] = {
    "D<<",  // Germany
    "GBD", "GBN", "GBO", "GBP",
    "GBS",  // British overseas territories citizen, national (overseas), overseas citizen, protected person, subject
    "UNO", "UNA", "UNK",  // United Nations: organisation, specialised agency, resident of Kosovo under UN administration
    "EUE",  // European Union
    "XXA", "XXB", "XXC", "XXX",  // stateless, refugee (1951 convention), refugee (other), unspecified nationality
    "XBA", "XIM", "XCC", "XCE",
    "XCO",  // African Development Bank, African Export-Import Bank, Caribbean Community, Council of Europe, COMESA
    "XEC", "XPO", "XOM", "XDC",  // ECOWAS, Interpol, Sovereign Military Order of Malta, SADC
    "RKS",  // Kosovo, as its own documents write it
    "UTO",  // Utopia, the ICAO specimens' state
};

constexpr std::size_t kCount = std::size(kIso3166) + std::size(kIcaoAdded);

constexpr std::array<std::string_view, kCount> Joined() {
    std::array<std::string_view, kCount> all{};
    std::size_t i = 0;
    for (auto code : kIso3166) all[i++] = code;
    for (auto code : kIcaoAdded) all[i++] = code;
    return all;
}

constexpr std::array<std::string_view, kCount> kCodes = Joined();

}  // namespace

std::span<const std::string_view> StateCodes() { return kCodes; }

bool IsStateCode(std::string_view cells) { return std::find(kCodes.begin(), kCodes.end(), cells) != kCodes.end(); }

}  // namespace tescaro::mrz
