#include "icq/icqmeta.h"

#include <algorithm>

namespace icq {

void CreateCLI_TOICQSRV(TRawPkt& Pkt, uint32_t UIN, uint16_t Command, const void* Data, uint16_t DataLen,
                        uint16_t& FlapSeq, uint16_t& MetaSeq) {
  const uint16_t n = Data ? std::min(DataLen, kMetaDataMax) : 0;
  PktInit(Pkt, 2, FlapSeq);
  PktSnac(Pkt, 0x15, 0x02, MetaSeq == 2 ? 0x00010002 : 0, 0);
  PktInt(Pkt, 1, 2);
  PktInt(Pkt, n + 10, 2);
  PktLInt(Pkt, n + 8, 2);
  PktLInt(Pkt, UIN, 4);
  PktLInt(Pkt, Command, 2);
  PktLInt(Pkt, MetaSeq, 2);
  if (n > 0) PktAddArrBuf(Pkt, Data, n);
  PktFinal(Pkt);
  MetaSeq = static_cast<uint16_t>(MetaSeq + 1);
}

namespace {

struct MetaName {
  uint16_t Code;
  const char* Name;
};

constexpr MetaName kRequests[] = {
    {1002, "CLI_METASETGENERAL"},  {1021, "CLI_METASETMORE"},   {1030, "CLI_METASETABOUT"},
    {1060, "CLI_SETAUTH"},         {1070, "CLI_METASETPASS"},   {1210, "CLI_METAREQINFO_SHORT"},
    {1220, "CLI_METAUNREG"},       {1232, "CLI_METAREQINFO"},   {1331, "CLI_SEARCHWP"},
    {1375, "CLI_SEARCHBYPERSINF"}, {1385, "CLI_SEARCHBYUIN"},   {1395, "CLI_SEARCHBYMAIL"},
    {1870, "CLI_SEARCHRANDOM"},    {1880, "CLI_METASETRANDOM"}, {2200, "CLI_REQXML"},
    {5250, "CLI_SENDSMS"},
};

constexpr MetaName kReplies[] = {
    {1, "SRV_SMSREFUSED"},      {100, "SRV_METAGENERALDONE"}, {120, "SRV_METAMOREDONE"},
    {130, "SRV_METAABOUTDONE"}, {150, "SRV_SMSACK"},          {160, "SRV_AUTHDONE"},
    {170, "SRV_METAPASSDONE"},  {180, "SRV_METAUNREG"},       {200, "SRV_METAGENERAL"},
    {210, "SRV_METAWORK"},      {220, "SRV_METAMORE"},        {230, "SRV_METAABOUT"},
    {235, "SRV_METAMOREEMAIL"}, {240, "SRV_METAINTEREST"},    {250, "SRV_METABACKGROUND"},
    {260, "SRV_METAINFO"},      {270, "SRV_META270"},         {420, "SRV_METAFOUND"},
    {430, "SRV_METALAST"},      {870, "SRV_METARANDOM"},      {880, "SRV_METARANDOMDONE"},
};

template <size_t N>
AnsiString Find(const MetaName (&Table)[N], uint16_t Code) {
  for (const MetaName& m : Table)
    if (m.Code == Code) return m.Name;
  return AnsiString();
}

}  // namespace

AnsiString SrvMetaToStr(uint16_t Command, uint16_t Subcommand) {
  switch (Command) {
    case 2000:
      return Find(kRequests, Subcommand);
    case 2010:
      return Find(kReplies, Subcommand);
    case CMD_REQOFFLINEMSGS:
      return "CLI_REQOFFLINEMSGS";
    case CMD_ACKOFFLINEMSGS:
      return "CLI_ACKOFFLINEMSGS";
    case CMD_SRVOFFLINEMSG:
      return "SRV_OFFLINEMSG";
    case CMD_SRVDONEOFFLINEMSGS:
      return "SRV_DONEOFFLINEMSGS";
    default:
      return AnsiString();
  }
}

}  // namespace icq
