// The mark of a storage service on a small square badge: the services' published marks,
// an amazon-style smile for AWS, and plain "S3" for any other S3-compatible service.
import { siAlibabacloud, siCloudflare, siMinio, siQq } from 'simple-icons'
import { providerService } from '../settings-model/providerPresets'

const MARK_COLOUR = '#6b7280'
const PUBLISHED: Record<string, { path: string }> = {
  'cloudflare-r2': siCloudflare,
  'alibaba-oss': siAlibabacloud,
  'tencent-cos': siQq,
  minio: siMinio,
}

function AwsMark({ size }: { size: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 24 24" aria-hidden="true">
      <text x="12" y="14.5" textAnchor="middle" fontSize="15" fontWeight="700" fontFamily="Arial, Helvetica, sans-serif" fill={MARK_COLOUR}>
        a
      </text>
      <path d="M4.5 17.2c4.6 2.9 10.4 2.9 15 0" fill="none" stroke="#FF9900" strokeWidth="1.8" strokeLinecap="round" />
      <path d="M17.2 15.6l2.6 1.5-1.2 2.7" fill="none" stroke="#FF9900" strokeWidth="1.6" strokeLinecap="round" strokeLinejoin="round" />
    </svg>
  )
}

export function BrandLogo({ preset, size = 16 }: { preset: string; size?: number }) {
  const name = providerService(preset).label
  const mark = PUBLISHED[preset]
  return (
    <span
      role="img"
      aria-label={name}
      title={name}
      className="inline-flex shrink-0 items-center justify-center rounded-sm border border-app-border bg-app-bg-elevated"
      style={{ width: size + 12, height: size + 12 }}
    >
      {mark ? (
        <svg width={size} height={size} viewBox="0 0 24 24" aria-hidden="true">
          <path d={mark.path} fill={MARK_COLOUR} />
        </svg>
      ) : preset === 'aws-s3' ? (
        <AwsMark size={size} />
      ) : (
        <span className="font-mono font-semibold" style={{ fontSize: size * 0.62, color: MARK_COLOUR }}>
          S3
        </span>
      )}
    </span>
  )
}
