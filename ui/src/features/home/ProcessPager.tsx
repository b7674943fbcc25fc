// The pager under the file list: page, page size and the count of the rows the filters leave.
import { Pagination } from "antd";
import { memo } from "react";
import { useTranslation } from "react-i18next";

const PAGE_SIZES = [15, 30, 60];

export const ProcessPager = memo(function ProcessPager({ page, pageSize, total, onChange }: { page: number; pageSize: number; total: number; onChange(page: number, pageSize: number): void }) {
  const { t } = useTranslation();
  return (
    <Pagination
      size="small"
      align="start"
      current={page}
      pageSize={pageSize}
      total={total}
      pageSizeOptions={PAGE_SIZES}
      showSizeChanger
      // Fewer page numbers: the pager leaves room for the batch buttons at the smallest window.
      showLessItems
      showTotal={(count) => t("home.total", { count })}
      onChange={onChange}
    />
  );
});
