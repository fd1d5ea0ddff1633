#include "QMVAnaGrid.h"

IMPLEMENT_DYNCREATE(QMVAnaGrid, CGXGridView)

QMVAnaGrid::QMVAnaGrid()
    : m_normalInterior(0xFFFFFF),
      m_emptyInterior(0x808080),
      m_selectedInterior(RGB(49, 106, 197)),
      m_headerInterior(0xEEEEEE),
      m_sortedInterior(RGB(204, 236, 255))
{
}

QMVAnaGrid::~QMVAnaGrid() = default;
