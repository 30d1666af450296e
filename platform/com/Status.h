#pragma once
// Statuses of the COM-style runtime: HRESULT and the codes the project uses.

#include <cstdint>
#include <string>

using HRESULT = std::int32_t;

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// An HRESULT from its unsigned bit pattern, as the codes are written.
constexpr HRESULT MakeStatus(std::uint32_t bits) { return static_cast<HRESULT>(bits); }

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = MakeStatus(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = MakeStatus(0x80004002);
inline constexpr HRESULT E_POINTER = MakeStatus(0x80004003);
inline constexpr HRESULT E_ABORT = MakeStatus(0x80004004);
inline constexpr HRESULT E_FAIL = MakeStatus(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = MakeStatus(0x8000FFFF);
inline constexpr HRESULT E_ACCESSDENIED = MakeStatus(0x80070005);
inline constexpr HRESULT E_HANDLE = MakeStatus(0x80070006);
inline constexpr HRESULT E_OUTOFMEMORY = MakeStatus(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = MakeStatus(0x80070057);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = MakeStatus(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeStatus(0x80040111);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = MakeStatus(0x80040154);
inline constexpr HRESULT CO_E_NOTINITIALIZED = MakeStatus(0x800401F0);
inline constexpr HRESULT CO_E_DLLNOTFOUND = MakeStatus(0x800401F8);
inline constexpr HRESULT CO_E_ERRORINDLL = MakeStatus(0x800401F9);
inline constexpr HRESULT CO_E_SERVER_EXEC_FAILURE = MakeStatus(0x80080005);
inline constexpr HRESULT MK_E_UNAVAILABLE = MakeStatus(0x800401E3);
inline constexpr HRESULT RPC_E_CHANGED_MODE = MakeStatus(0x80010106);
inline constexpr HRESULT DISP_E_EXCEPTION = MakeStatus(0x80020009);

// The system's message for a status, already cut of trailing blanks, control
// characters and full stops; empty when the system has no message for it.
std::string SystemMessage(HRESULT hr);

// "OLE error %.8x": the text for a status that has no message.
std::string OleErrorText(HRESULT hr);

// Cuts trailing blanks, control characters (codes 0-31, 127 and 128-159) and
// full stops from a UTF-8 message, as the runtime does with every error text.
std::string CutMessage(std::string text);
