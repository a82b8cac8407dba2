// The package objects the factory makes by type name.
#pragma once

class IPkgObject;

// A new object of the named type (compared without regard to case) with count 1, not initialised;
// null for a name outside the table, a type not offered yet, or when memory runs out.
IPkgObject* CreatePkgObject(const wchar_t* typeName) noexcept;
