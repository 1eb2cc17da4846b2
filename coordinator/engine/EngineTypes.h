// Forward declarations of the engine's classes, for headers that only pass
// pointers to them.
#pragma once

class CGDIENGINECALLBACK;
class CEXCEPTIONTHREAD;
class CGDIORDERTHREAD;
class GDIDRIVER;
class GDIENGINE;
class GDIINSTANCE;
class GDIDATA;
class VDCONNECTION;
class GDIDEVICEFUNCTION;
class GDICOMOBJECT;
class GDIOPERATION;
class MODULEDESCRIPTOR;
