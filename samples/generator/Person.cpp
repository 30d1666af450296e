#include "Person.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace tescaro::samples {
namespace {

struct Gendered {
    std::string male;
    std::string female;
};

// Surnames in both forms; the lists hold the letters that the internal
// passport writes as digits (Ё Ч Ш Э Ю Я Ь), Й, Щ and Ъ, and a few long and
// compound names that reach the cutting rules.
const std::vector<Gendered> kSurnames = {
    {"Иванов", "Иванова"},
    {"Журавлёв", "Журавлёва"},
    {"Щербаков", "Щербакова"},
    {"Чернышёв", "Чернышёва"},
    {"Шишкин", "Шишкина"},
    {"Эйхвальд", "Эйхвальд"},
    {"Юдин", "Юдина"},
    {"Яковлев", "Яковлева"},
    {"Коньков", "Конькова"},
    {"Объедков", "Объедкова"},
    {"Соловьёв", "Соловьёва"},
    {"Петров", "Петрова"},
    {"Кузнецов", "Кузнецова"},
    {"Воробьёв", "Воробьёва"},
    {"Голубев", "Голубева"},
    {"Зайцев", "Зайцева"},
    {"Фёдоров", "Фёдорова"},
    {"Хабибуллин", "Хабибуллина"},
    {"Цой", "Цой"},
    {"Ильин", "Ильина"},
    {"Майоров", "Майорова"},
    {"Римский-Корсаков", "Римская-Корсакова"},
    {"Салтыков-Щедрин", "Салтыкова-Щедрина"},
    {"Константинопольский", "Константинопольская"},
    {"Ким", "Ким"},
    {"Белобородов", "Белобородова"},
    {"Дьячков", "Дьячкова"},
    {"Тюрин", "Тюрина"},
};

const std::vector<std::string> kMaleNames = {
    "Алексей",  "Илья",       "Юрий",   "Пётр",    "Сергей", "Дмитрий", "Андрей", "Николай", "Григорий",
    "Вячеслав", "Константин", "Максим", "Евгений", "Артём",  "Семён",   "Эдуард", "Ярослав", "Фёдор",
};
const std::vector<std::string> kFemaleNames = {
    "Наталья", "Юлия",     "Анна",      "Мария", "Елена",   "Татьяна", "Ольга", "Дарья",      "Ксения",
    "Людмила", "Светлана", "Екатерина", "Алёна", "Эльвира", "Яна",     "Софья", "Александра", "Валентина",
};
// Patronymic stems and their male and female endings.
const std::vector<Gendered> kPatronymics = {
    {"Петрович", "Петровна"},         {"Ильич", "Ильинична"},
    {"Алексеевич", "Алексеевна"},     {"Сергеевич", "Сергеевна"},
    {"Юрьевич", "Юрьевна"},           {"Николаевич", "Николаевна"},
    {"Вячеславович", "Вячеславовна"}, {"Константинович", "Константиновна"},
    {"Семёнович", "Семёновна"},       {"Фёдорович", "Фёдоровна"},
    {"Григорьевич", "Григорьевна"},   {"Эдуардович", "Эдуардовна"},
    {"Ярославович", "Ярославовна"},   {"Артёмович", "Артёмовна"},
};
const std::vector<std::string> kPlaces = {
    "ГОР. ОБРАЗЦОВСК", "ПОС. ЗАРЕЧНЫЙ", "ГОР. СЕВЕРОГОРСК", "С. ВЕРХНИЕ ЛУГИ", "ГОР. НОВОЯРСК",
};
const std::vector<std::string> kAuthorities = {
    "ОТДЕЛОМ ВНУТРЕННИХ ДЕЛ ГОР. ОБРАЗЦОВСКА",
    "ОТДЕЛЕНИЕМ ПО ВОПРОСАМ МИГРАЦИИ ПОС. ЗАРЕЧНЫЙ",
    "ГЛАВНЫМ УПРАВЛЕНИЕМ ПО ГОР. СЕВЕРОГОРСКУ",
};

mrz::Date RandomDate(Random& random, int firstYear, int lastYear) {
    mrz::Date date;
    date.year = random.Int(firstYear, lastYear);
    date.month = random.Int(1, 12);
    date.day = random.Int(1, mrz::DaysInMonth(date.year, date.month));
    return date;
}

const std::vector<std::string> kLatinSurnames = {
    "Eriksson",  "Müller", "O'Neil",     "Van der Berg", "García Márquez", "Novák", "Łukaszewicz", "Smith",
    "Øvergaard", "Ngata",  "De la Cruz", "Papadopoulos", "Andersen",       "Weiß",  "Kowalczyk",   "Hämäläinen",
};
const std::vector<std::string> kLatinGiven = {
    "Anna Maria", "John",   "Jean-Luc", "Søren",  "María José", "Zoë",   "Ingrid",  "Oliver James",
    "Aroha",      "Jürgen", "Kateřina", "Fatima", "Lars Erik",  "Chloé", "Mateusz", "Aino",
};
struct State {
    std::string code;
    std::string name;
};
const std::vector<State> kStates = {
    {"UTO", "UTOPIA"},      {"D", "BUNDESREPUBLIK DEUTSCHLAND"}, {"NLD", "KONINKRIJK DER NEDERLANDEN"},
    {"NZL", "NEW ZEALAND"}, {"CZE", "CESKA REPUBLIKA"},          {"RUS", "РОССИЙСКАЯ ФЕДЕРАЦИЯ"},
};

}  // namespace

RussianPage MakeRussianPerson(Random& random) {
    RussianPage page;
    auto& data = page.data;
    const bool male = random.Chance(0.5);
    const auto& surname = random.Pick(kSurnames);
    data.surname = male ? surname.male : surname.female;
    data.name = random.Pick(male ? kMaleNames : kFemaleNames);
    const auto& patronymic = random.Pick(kPatronymics);
    // A few holders have no patronymic.
    if (!random.Chance(0.05)) data.patronymic = male ? patronymic.male : patronymic.female;
    data.sex = male ? 'M' : 'F';
    data.birthDate = RandomDate(random, 1950, 2008);
    // A passport is issued at 14, 20 or 45, soon after the birthday; the zone
    // is printed since 2011, so an older holder has had a replacement since.
    std::vector<int> years;
    for (int age : {14, 20, 45})
        if (data.birthDate.year + age >= 2011 && data.birthDate.year + age <= 2025)
            years.push_back(data.birthDate.year + age);
    data.issueDate = RandomDate(random, 2011, 2025);
    if (!years.empty()) {
        data.issueDate = data.birthDate;
        data.issueDate.year = random.Pick(years);
        data.issueDate.month = std::min(12, data.issueDate.month + random.Int(0, 1));
        data.issueDate.day = std::min(data.issueDate.day, mrz::DaysInMonth(data.issueDate.year, data.issueDate.month));
    }
    const int region = random.Int(1, 99);
    char text[16];
    std::snprintf(text, sizeof text, "%02d%02d", region, data.issueDate.year % 100);
    data.series = text;
    data.number = random.Digits(6);
    std::snprintf(text, sizeof text, "%02d%d-%03d", region, random.Int(0, 9), random.Int(1, 999));
    data.departmentCode = text;
    page.birthPlace = random.Pick(kPlaces);
    page.authority = random.Pick(kAuthorities);
    return page;
}

IcaoPage MakeTd3Person(Random& random) {
    IcaoPage page;
    auto& data = page.data;
    const auto& state = random.Pick(kStates);
    data.issuingState = state.code;
    data.nationality = random.Chance(0.9) ? state.code : random.Pick(kStates).code;
    page.stateName = state.name;
    const bool male = random.Chance(0.5);
    if (state.code == "RUS") {
        // A Russian international passport: Cyrillic names by the ICAO table.
        const auto& surname = random.Pick(kSurnames);
        data.surname = male ? surname.male : surname.female;
        data.givenNames = random.Pick(male ? kMaleNames : kFemaleNames);
    } else {
        data.surname = random.Pick(kLatinSurnames);
        data.givenNames = random.Pick(kLatinGiven);
    }
    data.sex = random.Chance(0.04) ? '<' : male ? 'M' : 'F';
    data.documentCode = random.Chance(0.2) ? "PD" : "P";
    // Document numbers of 9 characters, letters and digits, sometimes shorter.
    std::string number;
    const int letters = random.Int(0, 2);
    for (int i = 0; i < letters; ++i) number.push_back(static_cast<char>('A' + random.Int(0, 25)));
    number += random.Digits(random.Chance(0.2) ? 6 - letters : 9 - letters);
    data.documentNumber = number;
    data.birthDate = RandomDate(random, 1940, 2020);
    if (random.Chance(0.03)) data.birthDate.day = data.birthDate.month = 0;
    page.issueDate = RandomDate(random, 2016, 2025);
    data.expiryDate = page.issueDate;
    data.expiryDate.year += 10;
    if (data.expiryDate.month == 2 && data.expiryDate.day == 29) data.expiryDate.day = 28;
    if (random.Chance(0.5)) {
        data.optionalData = random.Digits(random.Int(6, 14));
    } else {
        data.emptyOptionalCheckAsZero = random.Chance(0.5);
    }
    page.birthPlace = random.Pick(kPlaces);
    page.authority = "PASSPORT OFFICE";
    if (state.code != "RUS") page.birthPlace = "CAPITAL CITY";
    return page;
}

namespace {

// A holder of an ICAO document other than a passport: state, names, sex, birth.
void DrawHolder(IcaoPage& page, Random& random) {
    auto& data = page.data;
    const auto& state = random.Pick(kStates);
    data.issuingState = state.code;
    data.nationality = random.Chance(0.85) ? state.code : random.Pick(kStates).code;
    page.stateName = state.name;
    const bool male = random.Chance(0.5);
    if (state.code == "RUS") {
        const auto& surname = random.Pick(kSurnames);
        data.surname = male ? surname.male : surname.female;
        data.givenNames = random.Pick(male ? kMaleNames : kFemaleNames);
    } else {
        data.surname = random.Pick(kLatinSurnames);
        data.givenNames = random.Pick(kLatinGiven);
    }
    data.sex = random.Chance(0.04) ? '<' : male ? 'M' : 'F';
    data.birthDate = RandomDate(random, 1940, 2015);
    page.birthPlace = state.code == "RUS" ? random.Pick(kPlaces) : "CAPITAL CITY";
}

std::string DocumentNumber(Random& random, int length) {
    std::string number;
    const int letters = random.Int(0, 2);
    for (int i = 0; i < letters; ++i) number.push_back(static_cast<char>('A' + random.Int(0, 25)));
    return number + random.Digits(length - letters);
}

// Issued in 2016..2025, valid for `years`.
void DrawValidity(IcaoPage& page, Random& random, int years) {
    page.issueDate = RandomDate(random, 2016, 2025);
    page.data.expiryDate = page.issueDate;
    page.data.expiryDate.year += years;
    if (page.data.expiryDate.month == 2 && page.data.expiryDate.day == 29) page.data.expiryDate.day = 28;
}

}  // namespace

IcaoPage MakeCardPerson(Random& random, bool td1) {
    IcaoPage page;
    auto& data = page.data;
    DrawHolder(page, random);
    data.documentCode = random.Pick(std::vector<std::string>{"I", "ID", "IR", "AC", "C", "I"});
    const bool longNumber = td1 && random.Chance(0.15);
    data.documentNumber = DocumentNumber(random, longNumber ? random.Int(10, 12) : random.Chance(0.2) ? 7 : 9);
    DrawValidity(page, random, random.Chance(0.5) ? 10 : 5);
    // The optional data leaves room for a long number's overflow, its check digit and a filler.
    const int room = td1 ? 15 : 7;
    const int spill = longNumber ? static_cast<int>(data.documentNumber.size()) - 9 + 2 : 0;
    if (random.Chance(0.5) && room - spill >= 4) data.optionalData = random.Digits(random.Int(3, room - spill));
    if (td1 && random.Chance(0.4)) data.optionalData2 = random.Digits(random.Int(4, 11));
    page.authority = "MINISTRY OF THE INTERIOR";
    return page;
}

void LengthenCardNumber(IcaoPage& page, Random& random) {
    auto& data = page.data;
    data.documentNumber = DocumentNumber(random, random.Int(10, 12));
    // TD2's 7 optional cells: the spill, its check digit, a filler, the rest.
    const auto room = static_cast<std::size_t>(7 - (data.documentNumber.size() - 9 + 2));
    if (data.optionalData.size() > room) data.optionalData.resize(room);
}

IcaoPage MakeVisaPerson(Random& random, bool formatA) {
    IcaoPage page;
    auto& data = page.data;
    DrawHolder(page, random);
    data.documentCode = random.Pick(std::vector<std::string>{"V", "VA", "VC", "VD"});
    data.documentNumber = DocumentNumber(random, random.Chance(0.3) ? 8 : 9);
    page.issueDate = RandomDate(random, 2018, 2025);
    data.expiryDate = page.issueDate;
    data.expiryDate.month += random.Int(1, 5);
    if (data.expiryDate.month > 12) {
        data.expiryDate.month -= 12;
        ++data.expiryDate.year;
    }
    data.expiryDate.day = std::min(data.expiryDate.day, mrz::DaysInMonth(data.expiryDate.year, data.expiryDate.month));
    const int room = formatA ? 16 : 8;
    if (random.Chance(0.5)) data.optionalData = random.Digits(random.Int(2, room));
    page.authority = "CONSULATE GENERAL";
    return page;
}

IcaoPage MakeFrenchCardPerson(Random& random) {
    IcaoPage page;
    auto& data = page.data;
    DrawHolder(page, random);
    data.documentCode = "ID";
    data.issuingState = "FRA";
    data.nationality = "FRA";
    if (data.sex == '<') data.sex = random.Chance(0.5) ? 'M' : 'F';
    page.stateName = "REPUBLIQUE FRANCAISE";
    DrawValidity(page, random, 15);
    const auto two = [](int n) { return std::string(1, static_cast<char>('0' + n / 10 % 10)) + char('0' + n % 10); };
    // Departments are two digits (2A and 2B for Corsica) and a third character.
    const std::string department =
        random.Chance(0.05) ? random.Pick(std::vector<std::string>{"2A", "2B"}) : random.Digits(2);
    const std::string office = department + random.Digits(1);
    data.documentNumber = two(page.issueDate.year) + two(page.issueDate.month) + office + random.Digits(5);
    if (random.Chance(0.6)) data.optionalData = office + random.Digits(3);
    page.authority = "PREFECTURE";
    return page;
}

}  // namespace tescaro::samples
